#include "host/driver/Commands.h"

#include <tcl.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/driver/CommandTable.h"
#include "host/driver/ErrorLocation.h"
#include "host/driver/ScriptError.h"

namespace zdx::driver {

int tagWord(const Call& call, int i, const char* what) {
  int value = 0;
  if (!parseIntWord(call.word(i), value)) {
    throw ScriptError(call.command + ": expected an integer " + what + " but got " + quoted(call.word(i)));
  }
  return value;
}

double number(const Call& call, Tcl_Obj* word) {
  double value = 0.0;
  if (Tcl_GetDoubleFromObj(nullptr, word, &value) == TCL_OK) return value;
  // Tcl refuses NaN as a number; the host's own word reader takes it, and so do the commands here.
  if (parseDoubleWord(Tcl_GetString(word), value)) return value;
  throw ScriptError(call.command + ": expected a number but got " + quoted(Tcl_GetString(word)));
}

// The numbers of words[first..], each word a number or a list of numbers.
std::vector<double> numbers(const Call& call, int first) {
  std::vector<double> values;
  for (int i = first; i < call.count; ++i) {
    TclCount count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, call.words[i], &count, &items) != TCL_OK) {
      throw ScriptError(call.command + ": expected a number but got " + quoted(call.word(i)));
    }
    for (TclCount k = 0; k < count; ++k) values.push_back(number(call, items[k]));
  }
  return values;
}

std::vector<int> tagList(const Call& call, int i) {
  TclCount count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, call.words[i], &count, &items) != TCL_OK) {
    throw ScriptError(call.command + ": expected a list of integer tags but got " + quoted(call.word(i)));
  }
  std::vector<int> tags;
  for (TclCount k = 0; k < count; ++k) {
    int tag = 0;
    if (!parseIntWord(Tcl_GetString(items[k]), tag)) {
      throw ScriptError(call.command + ": expected an integer tag but got " +
                        quoted(Tcl_GetString(items[k])));
    }
    tags.push_back(tag);
  }
  return tags;
}

Tcl_Obj* listOf(const std::vector<double>& values) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const double value : values) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewDoubleObj(value));
  return list;
}

Tcl_Obj* intObject(int value) { return Tcl_NewIntObj(value); }

std::vector<std::string> wordsFrom(const Call& call, int first) {
  std::vector<std::string> words;
  for (int i = first; i < call.count; ++i) words.push_back(call.word(i));
  return words;
}

namespace {

struct Binding {
  Session* session;
  const Command* command;
  // The subcommand names, ending in null: the table that Tcl_GetIndexFromObjStruct searches.
  std::vector<const char*> names;
};

std::string usage(const std::string& name, const char* arguments) {
  std::string text = "wrong # args: should be \"" + name;
  if (arguments[0] != '\0') text += std::string(" ") + arguments;
  return text + "\"";
}

void checkCount(const Call& call, const Form& form) {
  if (call.count < form.fewest || (form.most >= 0 && call.count > form.most)) {
    throw ScriptError(usage(call.command, form.arguments));
  }
}

// Finds the form a call names and checks its word count; the Call then holds the words after it.
const Form& formOf(const Binding& binding, int objc, Tcl_Obj* const objv[], Call& call) {
  const Command& command = *binding.command;
  if (command.subcommands.empty()) {
    call = {command.name, objv + 1, objc - 1};
    checkCount(call, command.direct);
    return command.direct;
  }
  if (objc < 2) throw ScriptError(usage(command.name, "SUBCOMMAND ?ARG ...?"));
  // Exact names only (no abbreviations), and the message is the command's own.
  int index = 0;
  if (Tcl_GetIndexFromObjStruct(nullptr, objv[1], binding.names.data(), sizeof(const char*),
                                "subcommand", TCL_EXACT, &index) == TCL_OK) {
    const Form& form = command.subcommands[static_cast<std::size_t>(index)];
    call = {std::string(command.name) + " " + form.name, objv + 2, objc - 2};
    checkCount(call, form);
    return form;
  }
  const std::string name = Tcl_GetString(objv[1]);
  std::string choices;
  for (std::size_t i = 0; i < command.subcommands.size(); ++i) {
    if (i > 0) choices += i + 1 == command.subcommands.size() ? " or " : ", ";
    choices += command.subcommands[i].name;
  }
  throw ScriptError(std::string(command.name) + ": unknown subcommand " + quoted(name) + ": must be " +
                    choices);
}

int run(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const Binding& binding = *static_cast<const Binding*>(data);
  std::string name = binding.command->name;
  // Nothing thrown may cross into the interpreter: every failure becomes a Tcl error.
  try {
    Call call{name, nullptr, 0};
    const Form& form = formOf(binding, objc, objv, call);
    call.interp = interp;
    name = call.command;
    Tcl_Obj* result = form.run(*binding.session, call);
    if (result != nullptr) Tcl_SetObjResult(interp, result);
    return TCL_OK;
  } catch (const ScriptError& failure) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(failure.what(), -1));
    if (!failure.code().empty()) {
      Tcl_Obj* code = Tcl_NewListObj(0, nullptr);
      for (const auto& word : failure.code()) {
        Tcl_ListObjAppendElement(nullptr, code, Tcl_NewStringObj(word.c_str(), -1));
      }
      Tcl_SetObjErrorCode(interp, code);
      return TCL_ERROR;
    }
  } catch (const std::bad_alloc&) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((name + ": out of memory").c_str(), -1));
  } catch (const std::exception& failure) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((name + ": " + failure.what()).c_str(), -1));
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((name + ": failed").c_str(), -1));
  }
  ErrorLocator::noteFailingCommand(interp);
  Tcl_SetErrorCode(interp, "ZDXHOST", nullptr);
  return TCL_ERROR;
}

void release(ClientData data) { delete static_cast<Binding*>(data); }

}  // namespace

void registerCommands(Tcl_Interp* interp, Session& session) {
  for (const CommandFamily family : commandFamilies()) {
    for (const Command& command : family()) {
      auto* binding = new Binding{&session, &command, {}};
      for (const Form& form : command.subcommands) binding->names.push_back(form.name);
      binding->names.push_back(nullptr);
      Tcl_CreateObjCommand(interp, command.name, run, binding, release);
    }
  }
}

namespace {

// One form's lines of the summary: its usage, then its help from the description column on (on
// the usage's own line when the usage leaves room).
void summarize(std::string& text, const std::string& usageText, const char* help) {
  constexpr std::size_t column = 36;
  const std::string indent(column, ' ');
  text += "  " + usageText;
  const char* line = help;
  bool first = true;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
    if (first && usageText.size() + 2 < column) {
      text.append(column - usageText.size() - 2, ' ');
    } else {
      text += "\n" + indent;
    }
    text.append(line, length);
    first = false;
    line += length;
    if (*line == '\n') ++line;
  }
  text += "\n";
}

std::string formUsage(const std::string& name, const Form& form) {
  return form.arguments[0] != '\0' ? name + " " + form.arguments : name;
}

}  // namespace

const std::string& commandSummary() {
  static const std::string text = [] {
    std::string summary =
        "Commands (TAG, NUMBER and COMMIT are decimal integers; a VALUE is a number or a list of\n"
        "numbers; TAGS is a list of tags):\n";
    for (const CommandFamily family : commandFamilies()) {
      for (const Command& command : family()) {
        if (command.subcommands.empty()) {
          summarize(summary, formUsage(command.name, command.direct), command.direct.help);
          continue;
        }
        for (const Form& form : command.subcommands) {
          summarize(summary, formUsage(std::string(command.name) + " " + form.name, form), form.help);
        }
      }
    }
    return summary;
  }();
  return text;
}

}  // namespace zdx::driver
