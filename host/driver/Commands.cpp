#include "host/driver/Commands.h"

#include <tcl.h>

#include <new>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/driver/ScriptError.h"
#include "host/driver/Session.h"

namespace zdx::driver {
namespace {

// Tcl 8.6 counts list elements and string lengths in int; Tcl 9 in Tcl_Size.
#if TCL_MAJOR_VERSION >= 9
using TclCount = Tcl_Size;
#else
using TclCount = int;
#endif

// One call of a command: its full name ("sec trial") and the words after that name.
struct Call {
  std::string command;
  Tcl_Obj* const* words;
  int count;

  std::string word(int i) const { return Tcl_GetString(words[i]); }
};

using Handler = Tcl_Obj* (*)(Session&, const Call&);

// A command, or one subcommand of sec, recorder or database.
struct Form {
  const char* name;
  const char* arguments;  // the usage after the name
  int fewest;             // words after the name
  int most;               // -1: no limit
  Handler run;
};

// A top-level command: either one form (subcommands empty) or a set of subcommands.
struct Command {
  const char* name;
  Form direct;
  std::vector<Form> subcommands;
};

struct Binding {
  Session* session;
  const Command* command;
};

std::string usage(const std::string& name, const char* arguments) {
  std::string text = "wrong # args: should be \"" + name;
  if (arguments[0] != '\0') text += std::string(" ") + arguments;
  return text + "\"";
}

int tagWord(const Call& call, int i, const char* what = "tag") {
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

Tcl_Obj* rowsOf(const Table& table) {
  Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < table.rows; ++i) {
    Tcl_Obj* row = Tcl_NewListObj(0, nullptr);
    for (int j = 0; j < table.cols; ++j) {
      const auto at = static_cast<std::size_t>(i) * static_cast<std::size_t>(table.cols) +
                      static_cast<std::size_t>(j);
      Tcl_ListObjAppendElement(nullptr, row, Tcl_NewDoubleObj(table.values[at]));
    }
    Tcl_ListObjAppendElement(nullptr, rows, row);
  }
  return rows;
}

Tcl_Obj* intObject(int value) { return Tcl_NewIntObj(value); }

// section TYPE TAG ?ARG ...?
Tcl_Obj* createSection(Session& session, const Call& call) {
  std::vector<std::string> words;
  for (int i = 1; i < call.count; ++i) words.push_back(call.word(i));
  return intObject(session.createSection(call.command, call.word(0), std::move(words)));
}

Tcl_Obj* trial(Session& session, const Call& call) {
  session.setTrialDeformation(call.command, tagWord(call, 0), numbers(call, 1));
  return nullptr;
}
Tcl_Obj* deformation(Session& session, const Call& call) {
  return listOf(session.deformation(call.command, tagWord(call, 0)));
}
Tcl_Obj* resultant(Session& session, const Call& call) {
  return listOf(session.resultant(call.command, tagWord(call, 0)));
}
Tcl_Obj* tangent(Session& session, const Call& call) {
  return rowsOf(session.tangent(call.command, tagWord(call, 0)));
}
Tcl_Obj* initialTangent(Session& session, const Call& call) {
  return rowsOf(session.initialTangent(call.command, tagWord(call, 0)));
}
Tcl_Obj* flexibility(Session& session, const Call& call) {
  return rowsOf(session.flexibility(call.command, tagWord(call, 0)));
}
Tcl_Obj* density(Session& session, const Call& call) {
  return Tcl_NewDoubleObj(session.areaDensity(call.command, tagWord(call, 0)));
}
Tcl_Obj* describe(Session& session, const Call& call) {
  const std::string text = session.describe(call.command, tagWord(call, 0));
  return Tcl_NewStringObj(text.data(), static_cast<TclCount>(text.size()));
}
Tcl_Obj* commit(Session& session, const Call& call) {
  session.commit(call.command, tagWord(call, 0));
  return nullptr;
}
Tcl_Obj* revert(Session& session, const Call& call) {
  session.revert(call.command, tagWord(call, 0));
  return nullptr;
}
Tcl_Obj* revertToStart(Session& session, const Call& call) {
  session.revertToStart(call.command, tagWord(call, 0));
  return nullptr;
}
Tcl_Obj* removeSection(Session& session, const Call& call) {
  session.removeSection(call.command, tagWord(call, 0));
  return nullptr;
}
Tcl_Obj* tags(Session& session, const Call&) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const int tag : session.tags()) Tcl_ListObjAppendElement(nullptr, list, intObject(tag));
  return list;
}

Tcl_Obj* recorder(Session& session, const Call& call, RecordFormat format) {
  std::vector<std::string> words;
  for (int i = 2; i < call.count; ++i) words.push_back(call.word(i));
  return intObject(session.addRecorder(call.command, format, call.word(0), tagList(call, 1), words));
}
Tcl_Obj* xmlRecorder(Session& session, const Call& call) {
  return recorder(session, call, RecordFormat::xml);
}
Tcl_Obj* textRecorder(Session& session, const Call& call) {
  return recorder(session, call, RecordFormat::text);
}
Tcl_Obj* closeRecorder(Session& session, const Call& call) {
  session.closeRecorder(call.command, tagWord(call, 0, "recorder number"));
  return nullptr;
}
Tcl_Obj* record(Session& session, const Call& call) { return intObject(session.record(call.command)); }

Tcl_Obj* memoryDatabase(Session& session, const Call&) {
  session.openMemoryDatabase();
  return nullptr;
}
Tcl_Obj* fileDatabase(Session& session, const Call& call) {
  session.openFileDatabase(call.command, call.word(0));
  return nullptr;
}
Tcl_Obj* save(Session& session, const Call& call) {
  session.save(call.command, tagWord(call, 0, "commit tag"));
  return nullptr;
}
Tcl_Obj* restore(Session& session, const Call& call) {
  session.restore(call.command, tagWord(call, 0, "commit tag"));
  return nullptr;
}

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"section", {"section", "TYPE TAG ?ARG ...?", 1, -1, createSection}, {}},
      {"sec",
       {},
       {
           {"trial", "TAG ?VALUE ...?", 1, -1, trial},
           {"deformation", "TAG", 1, 1, deformation},
           {"resultant", "TAG", 1, 1, resultant},
           {"tangent", "TAG", 1, 1, tangent},
           {"initialTangent", "TAG", 1, 1, initialTangent},
           {"flexibility", "TAG", 1, 1, flexibility},
           {"density", "TAG", 1, 1, density},
           {"describe", "TAG", 1, 1, describe},
           {"commit", "TAG", 1, 1, commit},
           {"revert", "TAG", 1, 1, revert},
           {"revertToStart", "TAG", 1, 1, revertToStart},
           {"remove", "TAG", 1, 1, removeSection},
           {"tags", "", 0, 0, tags},
       }},
      {"recorder",
       {},
       {
           {"xml", "FILE TAGS RESPONSE ?WORD ...?", 3, -1, xmlRecorder},
           {"text", "FILE TAGS RESPONSE ?WORD ...?", 3, -1, textRecorder},
           {"close", "NUMBER", 1, 1, closeRecorder},
       }},
      {"record", {"record", "", 0, 0, record}, {}},
      {"database",
       {},
       {
           {"memory", "", 0, 0, memoryDatabase},
           {"file", "FOLDER", 1, 1, fileDatabase},
           {"save", "COMMIT", 1, 1, save},
           {"restore", "COMMIT", 1, 1, restore},
       }},
  };
  return all;
}

// Finds the form a call names and checks its word count; the Call then holds the words after it.
const Form& formOf(const Command& command, int objc, Tcl_Obj* const objv[], Call& call) {
  if (command.subcommands.empty()) {
    call = {command.name, objv + 1, objc - 1};
    const Form& form = command.direct;
    if (call.count < form.fewest || (form.most >= 0 && call.count > form.most)) {
      throw ScriptError(usage(command.name, form.arguments));
    }
    return form;
  }
  if (objc < 2) throw ScriptError(usage(command.name, "SUBCOMMAND ?ARG ...?"));
  const std::string name = Tcl_GetString(objv[1]);
  for (const Form& form : command.subcommands) {
    if (name != form.name) continue;
    call = {std::string(command.name) + " " + form.name, objv + 2, objc - 2};
    if (call.count < form.fewest || (form.most >= 0 && call.count > form.most)) {
      throw ScriptError(usage(call.command, form.arguments));
    }
    return form;
  }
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
    const Form& form = formOf(*binding.command, objc, objv, call);
    name = call.command;
    Tcl_Obj* result = form.run(*binding.session, call);
    if (result != nullptr) Tcl_SetObjResult(interp, result);
    return TCL_OK;
  } catch (const ScriptError& failure) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(failure.what(), -1));
  } catch (const std::bad_alloc&) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((name + ": out of memory").c_str(), -1));
  } catch (const std::exception& failure) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((name + ": " + failure.what()).c_str(), -1));
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((name + ": failed").c_str(), -1));
  }
  Tcl_SetErrorCode(interp, "ZDXHOST", nullptr);
  return TCL_ERROR;
}

void release(ClientData data) { delete static_cast<Binding*>(data); }

}  // namespace

void registerCommands(Tcl_Interp* interp, Session& session) {
  for (const Command& command : commands()) {
    Tcl_CreateObjCommand(interp, command.name, run, new Binding{&session, &command}, release);
  }
}

const std::string& commandSummary() {
  static const std::string text =
      "Commands (TAG, NUMBER and COMMIT are decimal integers; a VALUE is a number or a list of\n"
      "numbers; TAGS is a list of tags):\n"
      "  section TYPE TAG ?ARG ...?        create a section with the plug-in for TYPE, which reads\n"
      "                                    TAG and the ARGs; returns TAG\n"
      "  sec trial TAG ?VALUE ...?         set the trial deformation\n"
      "  sec deformation TAG               the trial deformation, as a list\n"
      "  sec resultant TAG                 the stress resultant, as a list\n"
      "  sec tangent TAG                   the section tangent, as a list of rows\n"
      "  sec initialTangent TAG            the initial tangent, as a list of rows\n"
      "  sec flexibility TAG               the section flexibility, as a list of rows\n"
      "  sec density TAG                   the mass per unit area\n"
      "  sec describe TAG                  the section's own description, as text\n"
      "  sec commit TAG                    commit the trial state\n"
      "  sec revert TAG                    go back to the last committed state\n"
      "  sec revertToStart TAG             go back to the initial state\n"
      "  sec remove TAG                    delete the section\n"
      "  sec tags                          the tags of all sections, ascending\n"
      "  recorder xml FILE TAGS RESPONSE ?WORD ...?\n"
      "  recorder text FILE TAGS RESPONSE ?WORD ...?\n"
      "                                    record the response RESPONSE (e.g. forces,\n"
      "                                    deformations, stiffness) of the sections TAGS into\n"
      "                                    FILE; returns the recorder's NUMBER\n"
      "  recorder close NUMBER             finish and close a recorder\n"
      "  record                            add one step to every recorder; returns the step\n"
      "  database memory                   open a database kept in memory for the run\n"
      "  database file FOLDER              open a database of record files in FOLDER\n"
      "  database save COMMIT              save every section under COMMIT\n"
      "  database restore COMMIT           restore every section from COMMIT\n";
  return text;
}

}  // namespace zdx::driver
