#include "host/driver/Commands.h"

#include <tcl.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string_view>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/driver/CommandTable.h"
#include "host/driver/ErrorLocation.h"
#include "host/session/ScriptError.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace zdx::driver {

namespace {

// A word's text without a copy; Tcl makes the text of a value that has none.
std::string_view textOf(Tcl_Obj* word) {
  TclCount length = 0;
  const char* text = Tcl_GetStringFromObj(word, &length);
  return {text, static_cast<std::size_t>(length)};
}

}  // namespace

namespace {

// The one form of a word reader's refusal: COMMAND: ?WHERE: ?expected WHAT but got "WORD".
[[noreturn]] void refuse(const Call& call, const std::string& where, const std::string& what, Tcl_Obj* word) {
  throw ScriptError(call.command + ": " + (where.empty() ? std::string() : where + ": ") + "expected " + what +
                    " but got " + quoted(Tcl_GetString(word)));
}

}  // namespace

int integer(const Call& call, Tcl_Obj* word, const char* what, const std::string& where) {
  int value = 0;
  if (word->bytes == nullptr) {
    // A value with no text (the result of expr, say) is read as the integer it is, if it is one.
    Tcl_WideInt wide = 0;
    if (Tcl_GetWideIntFromObj(nullptr, word, &wide) == TCL_OK && wide >= INT_MIN && wide <= INT_MAX) {
      return static_cast<int>(wide);
    }
  } else if (parseIntWord(textOf(word), value)) {
    return value;
  }
  refuse(call, where, std::string("an integer ") + what, word);
}

int tagWord(const Call& call, int i, const char* what) { return integer(call, call.words[i], what); }

double number(const Call& call, Tcl_Obj* word, const std::string& where) {
  double value = 0.0;
  if (Tcl_GetDoubleFromObj(nullptr, word, &value) == TCL_OK) return value;
  // Tcl refuses NaN as a number; the host's own word reader takes it, and so do the commands here.
  if (parseDoubleWord(Tcl_GetString(word), value)) return value;
  refuse(call, where, "a number", word);
}

bool boolean(const Call& call, Tcl_Obj* word, const std::string& where) {
  int flag = 0;
  if (Tcl_GetBooleanFromObj(nullptr, word, &flag) != TCL_OK) refuse(call, where, "a boolean", word);
  return flag != 0;
}

std::vector<Tcl_Obj*> items(const Call& call, Tcl_Obj* word, const char* what, const std::string& where) {
  TclCount count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(nullptr, word, &count, &elements) != TCL_OK) refuse(call, where, what, word);
  return std::vector<Tcl_Obj*>(elements, elements + count);
}

std::map<std::string, Tcl_Obj*> options(const Call& call, int first, const std::vector<std::string>& known) {
  std::map<std::string, Tcl_Obj*> given;
  for (int i = first; i < call.count; i += 2) {
    const std::string name = call.word(i);
    bool valid = false;
    for (const auto& option : known) valid = valid || option == name;
    if (!valid) {
      std::string choices;
      for (std::size_t k = 0; k < known.size(); ++k) {
        if (k > 0) choices += k + 1 == known.size() ? " or " : ", ";
        choices += known[k];
      }
      throw ScriptError(call.command + ": unknown option " + quoted(name) + ": must be " + choices);
    }
    if (i + 1 >= call.count) throw ScriptError(call.command + ": the option " + name + " has no value");
    if (given.count(name) != 0) throw ScriptError(call.command + ": the option " + name + " is given twice");
    given[name] = call.words[i + 1];
  }
  return given;
}

namespace {

// The elements of words[i] as a list (a word that is one number is a list of one).
void elementsOf(const Call& call, int i, TclCount& count, Tcl_Obj**& items) {
  if (Tcl_ListObjGetElements(nullptr, call.words[i], &count, &items) != TCL_OK) {
    refuse(call, "", "a number", call.words[i]);
  }
}

}  // namespace

void readNumbers(const Call& call, int first, Vector& values) {
  TclCount total = 0;
  for (int i = first; i < call.count; ++i) {
    TclCount count = 0;
    Tcl_Obj** items = nullptr;
    elementsOf(call, i, count, items);
    total += count;
  }
  if (total > INT_MAX) throw ScriptError(call.command + ": too many values");
  const int wanted = static_cast<int>(total);
  if (values.size != wanted) {
    values = Vector(wanted);
    if (values.size != wanted) {
      throw ScriptError(call.command + ": no memory for " + std::to_string(wanted) + " values");
    }
  }
  int at = 0;
  for (int i = first; i < call.count; ++i) {
    TclCount count = 0;
    Tcl_Obj** items = nullptr;
    elementsOf(call, i, count, items);
    for (TclCount k = 0; k < count; ++k) values.data[at++] = number(call, items[k]);
  }
}

// The numbers of words[first..], each word a number or a list of numbers.
std::vector<double> numbers(const Call& call, int first) {
  std::vector<double> values;
  for (int i = first; i < call.count; ++i) {
    TclCount count = 0;
    Tcl_Obj** items = nullptr;
    elementsOf(call, i, count, items);
    for (TclCount k = 0; k < count; ++k) values.push_back(number(call, items[k]));
  }
  return values;
}

std::vector<int> integers(const Call& call, int first, const char* what) {
  std::vector<int> values;
  const std::string listed = std::string("a list of integer ") + what + "s";
  for (int i = first; i < call.count; ++i) {
    for (Tcl_Obj* item : items(call, call.words[i], listed.c_str())) values.push_back(integer(call, item, what));
  }
  return values;
}

std::vector<int> tagList(const Call& call, int i) {
  std::vector<int> tags;
  for (Tcl_Obj* item : items(call, call.words[i], "a list of integer tags"))
    tags.push_back(integer(call, item, "tag"));
  return tags;
}

namespace {

// Double values for one result. Equal values (the same bits) share one object: a tangent is
// mostly +0.0 with a few values that appear twice (a symmetric matrix), and in Tcl a shared value
// is as good as a copy (a script that changes a value changes a copy of it).
class DoubleObjects {
 public:
  Tcl_Obj* of(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < known; ++i) {
      if (seen[i] == bits) return made[i];
    }
    Tcl_Obj* object = Tcl_NewDoubleObj(value);
    if (known < capacity) {
      seen[known] = bits;
      made[known] = object;
      ++known;
    }
    return object;
  }

 private:
  static constexpr int capacity = 8;
  std::uint64_t seen[capacity];
  Tcl_Obj* made[capacity];
  int known = 0;
};

// Elements of one list, on the stack up to the length of a section's vectors.
class Elements {
 public:
  explicit Elements(int count) {
    if (count > static_cast<int>(std::size(local))) {
      heap.resize(static_cast<std::size_t>(count));
      at = heap.data();
    }
  }
  Tcl_Obj** data() { return at; }

 private:
  Tcl_Obj* local[16];
  std::vector<Tcl_Obj*> heap;
  Tcl_Obj** at = local;
};

}  // namespace

Tcl_Obj* listOf(const double* values, int count) {
  if (count <= 0) return Tcl_NewListObj(0, nullptr);
  Elements elements(count);
  DoubleObjects doubles;
  for (int i = 0; i < count; ++i) elements.data()[i] = doubles.of(values[i]);
  return Tcl_NewListObj(count, elements.data());
}

Tcl_Obj* listOf(const std::vector<double>& values) {
  return listOf(values.data(), static_cast<int>(values.size()));
}

Tcl_Obj* rowsOf(const Matrix& matrix) {
  if (matrix.rows <= 0 || matrix.cols <= 0) return Tcl_NewListObj(0, nullptr);
  Elements rows(matrix.rows);
  Elements row(matrix.cols);
  DoubleObjects doubles;
  // A row of +0.0 only (most rows of a section tangent) is one list, shared.
  Tcl_Obj* zeroRow = nullptr;
  // Stored column by column; handed out row by row.
  for (int i = 0; i < matrix.rows; ++i) {
    bool zeros = true;
    for (int j = 0; j < matrix.cols; ++j) {
      const double value = matrix(i, j);
      zeros = zeros && std::bit_cast<std::uint64_t>(value) == 0;
      row.data()[j] = doubles.of(value);
    }
    if (zeros && zeroRow != nullptr) {
      rows.data()[i] = zeroRow;
      continue;
    }
    rows.data()[i] = Tcl_NewListObj(matrix.cols, row.data());
    if (zeros) zeroRow = rows.data()[i];
  }
  return Tcl_NewListObj(matrix.rows, rows.data());
}

Tcl_Obj* rowsOf(const Matrix& matrix, ResultCache* cache) {
  if (cache == nullptr) return rowsOf(matrix);
  const int count = matrix.rows > 0 && matrix.cols > 0 ? matrix.rows * matrix.cols : 0;
  const auto bytes = static_cast<std::size_t>(count) * sizeof(double);
  if (cache->object != nullptr && cache->rows == matrix.rows && cache->cols == matrix.cols &&
      (count == 0 || std::memcmp(cache->values.data(), matrix.data, bytes) == 0)) {
    return cache->object;
  }
  Tcl_Obj* made = rowsOf(matrix);
  Tcl_IncrRefCount(made);
  if (cache->object != nullptr) Tcl_DecrRefCount(cache->object);
  cache->object = made;
  cache->rows = matrix.rows;
  cache->cols = matrix.cols;
  cache->values.assign(matrix.data, matrix.data + count);
  return made;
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
  std::string name;  // the command's name, for messages
  // The subcommand names, ending in null: the table that Tcl_GetIndexFromObjStruct searches (and
  // whose index it keeps in the word, so that a word used again is not searched again).
  std::vector<const char*> names;
  // The full name of each subcommand ("sec trial"), made once, for the calls and their messages.
  std::vector<std::string> fullNames;
  // One result cache for each subcommand (or the one form).
  std::vector<ResultCache> caches;
};

std::string usage(const std::string& name, const char* arguments) {
  std::string text = "wrong # args: should be \"" + name;
  if (arguments[0] != '\0') text += std::string(" ") + arguments;
  return text + "\"";
}

void checkCount(const Call& call, const Form& form) {
  if (call.count < form.fewest || (form.most >= 0 && call.count > form.most)) [[unlikely]] {
    throw ScriptError(usage(call.command, form.arguments));
  }
}

[[noreturn]] void unknownSubcommand(const Binding& binding, Tcl_Obj* word) {
  const Command& command = *binding.command;
  std::string choices;
  for (std::size_t i = 0; i < command.subcommands.size(); ++i) {
    if (i > 0) choices += i + 1 == command.subcommands.size() ? " or " : ", ";
    choices += command.subcommands[i].name;
  }
  throw ScriptError(binding.name + ": unknown subcommand " + quoted(Tcl_GetString(word)) + ": must be " + choices);
}

Tcl_Obj* dispatch(Binding& binding, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const Command& command = *binding.command;
  if (command.subcommands.empty()) {
    const Call call{binding.name, objv + 1, objc - 1, interp, &binding.caches[0]};
    checkCount(call, command.direct);
    return command.direct.run(*binding.session, call);
  }
  if (objc < 2) throw ScriptError(usage(binding.name, "SUBCOMMAND ?ARG ...?"));
  // Exact names only (no abbreviations), and the message is the command's own.
  int index = 0;
  if (Tcl_GetIndexFromObjStruct(nullptr, objv[1], binding.names.data(), sizeof(const char*), "subcommand",
                                TCL_EXACT, &index) != TCL_OK) [[unlikely]] {
    unknownSubcommand(binding, objv[1]);
  }
  const auto at = static_cast<std::size_t>(index);
  const Form& form = command.subcommands[at];
  const Call call{binding.fullNames[at], objv + 2, objc - 2, interp, &binding.caches[at]};
  checkCount(call, form);
  return form.run(*binding.session, call);
}

// The name of the form a failed call named, for the messages of failures that carry none.
const std::string& failedName(const Binding& binding, int objc, Tcl_Obj* const objv[]) {
  if (binding.command->subcommands.empty() || objc < 2) return binding.name;
  int index = 0;
  if (Tcl_GetIndexFromObjStruct(nullptr, objv[1], binding.names.data(), sizeof(const char*), "subcommand",
                                TCL_EXACT, &index) != TCL_OK) {
    return binding.name;
  }
  return binding.fullNames[static_cast<std::size_t>(index)];
}

int run(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  Binding& binding = *static_cast<Binding*>(data);
  // Nothing thrown may cross into the interpreter: every failure becomes a Tcl error.
  try {
    Tcl_Obj* result = dispatch(binding, interp, objc, objv);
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
    Tcl_SetObjResult(interp, Tcl_NewStringObj((failedName(binding, objc, objv) + ": out of memory").c_str(), -1));
  } catch (const std::exception& failure) {
    Tcl_SetObjResult(interp,
                     Tcl_NewStringObj((failedName(binding, objc, objv) + ": " + failure.what()).c_str(), -1));
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((failedName(binding, objc, objv) + ": failed").c_str(), -1));
  }
  ErrorLocator::noteFailingCommand(interp);
  Tcl_SetErrorCode(interp, "ZDXHOST", nullptr);
  return TCL_ERROR;
}

void release(ClientData data) {
  auto* binding = static_cast<Binding*>(data);
  for (ResultCache& cache : binding->caches) {
    if (cache.object != nullptr) Tcl_DecrRefCount(cache.object);
  }
  delete binding;
}

}  // namespace

void registerCommands(Tcl_Interp* interp, Session& session) {
  for (const CommandFamily family : commandFamilies()) {
    for (const Command& command : family()) {
      auto* binding = new Binding{&session, &command, command.name, {}, {}, {}};
      for (const Form& form : command.subcommands) {
        binding->names.push_back(form.name);
        binding->fullNames.push_back(std::string(command.name) + " " + form.name);
      }
      binding->caches.resize(command.subcommands.empty() ? 1 : command.subcommands.size());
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
