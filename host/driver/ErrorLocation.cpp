#include "host/driver/ErrorLocation.h"

#include <tcl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/driver/TclCount.h"

namespace zdx::driver {
namespace {

constexpr const char* assocKey = "zdxhost::errorLocator";
constexpr const char* traceCommand = "::zdxhost::procedureDefined";
// Tcl's error trace: the message, then "\n    while executing\n\"COMMAND\"", then one line per
// level, innermost first.
constexpr std::string_view executing = "\n    while executing\n\"";

std::string text(Tcl_Obj* value) { return value ? Tcl_GetString(value) : ""; }

// The value of `key` in the dictionary `dict`, or "".
std::string entry(Tcl_Obj* dict, const char* key) {
  Tcl_Obj* name = Tcl_NewStringObj(key, -1);
  Tcl_IncrRefCount(name);
  Tcl_Obj* value = nullptr;
  Tcl_DictObjGet(nullptr, dict, name, &value);
  Tcl_DecrRefCount(name);
  return text(value);
}

int lineNumber(const std::string& word) {
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 10);
  return (end != word.c_str() && *end == '\0' && value > 0 && value < 1000000000) ? static_cast<int>(value) : 0;
}

// One level of an error trace, "    (WHAT line N)": WHAT and the digits N, or false. WHAT is
// everything before the last " line " that only digits and the closing parenthesis follow.
bool traceLevel(const std::string& line, std::string& what, std::string& digits) {
  static constexpr std::string_view opening = "    (";
  static constexpr std::string_view marker = " line ";
  if (line.size() <= opening.size() || line.compare(0, opening.size(), opening) != 0 || line.back() != ')') {
    return false;
  }
  const std::size_t close = line.size() - 1;
  std::size_t first = close;
  while (first > opening.size() && line[first - 1] >= '0' && line[first - 1] <= '9') --first;
  if (first == close || first < opening.size() + marker.size() ||
      line.compare(first - marker.size(), marker.size(), marker) != 0) {
    return false;
  }
  what = line.substr(opening.size(), first - marker.size() - opening.size());
  digits = line.substr(first, close - first);
  return true;
}

// `info frame LEVEL` of the running command, or null; the interpreter's state is left as it was.
Tcl_Obj* frame(Tcl_Interp* interp, const char* level) {
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  const std::string script = std::string("info frame ") + level;
  Tcl_Obj* result = nullptr;
  if (Tcl_EvalEx(interp, script.c_str(), -1, 0) == TCL_OK) {
    result = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(result);
  }
  Tcl_RestoreInterpState(interp, saved);
  return result;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code failure;
  return a == b || std::filesystem::equivalent(a, b, failure);
}

int newlines(const std::string& value) { return static_cast<int>(std::count(value.begin(), value.end(), '\n')); }

}  // namespace

ErrorLocator::ErrorLocator(Tcl_Interp* interpreter) : interp(interpreter) {
  Tcl_SetAssocData(interp, assocKey, nullptr, this);
  Tcl_CreateObjCommand(interp, traceCommand, procedureDefined, this, nullptr);
  const std::string trace = std::string("trace add execution proc leave ") + traceCommand;
  Tcl_EvalEx(interp, trace.c_str(), -1, TCL_EVAL_GLOBAL);
  Tcl_ResetResult(interp);
}

ErrorLocator::~ErrorLocator() { Tcl_DeleteAssocData(interp, assocKey); }

// The leave trace of `proc`: COMMAND CODE RESULT OPERATION. Notes where the new body's first line
// is, from where the proc command itself stands.
int ErrorLocator::procedureDefined(void* data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto& self = *static_cast<ErrorLocator*>(data);
  if (objc < 3 || text(objv[2]) != "0") return TCL_OK;
  TclCount count = 0;
  Tcl_Obj** words = nullptr;
  if (Tcl_ListObjGetElements(nullptr, objv[1], &count, &words) != TCL_OK || count != 4) return TCL_OK;
  // -1 is this trace's own call; -2 the proc command.
  Tcl_Obj* where = frame(interp, "-2");
  if (where == nullptr) return TCL_OK;
  const int line = lineNumber(entry(where, "line"));
  Body body{entry(where, "file"), line + newlines(text(words[1])) + newlines(text(words[2]))};
  const std::string type = entry(where, "type");
  Tcl_DecrRefCount(where);
  if (line == 0 || (type != "source" && type != "eval")) return TCL_OK;

  const std::string name = text(words[1]);
  std::string qualified = name;
  if (name.rfind("::", 0) != 0) {
    Tcl_Namespace* current = Tcl_GetCurrentNamespace(interp);
    const std::string space = current ? current->fullName : "::";
    qualified = (space == "::" ? "::" : space + "::") + name;
  }
  self.bodies[name] = body;
  self.bodies[qualified] = body;
  return TCL_OK;
}

void ErrorLocator::setScript(const std::string& name, bool text) {
  script = name;
  fromText = text;
}

std::vector<ErrorLocator::Frame> ErrorLocator::runningFrames(Tcl_Interp* interp) {
  std::vector<Frame> frames;
  // Counted from inside the evaluation that `frame` makes: -1 is the running command itself.
  for (int level = 1; level < 1000; ++level) {
    // The level as "-N", written out rather than joined with operator+, which GCC 12 at -O3
    // wrongly warns of (-Wrestrict).
    const std::string relative = std::to_string(-level);
    Tcl_Obj* where = frame(interp, relative.c_str());
    if (where == nullptr) break;
    frames.push_back({entry(where, "cmd"), entry(where, "type"), entry(where, "file"), entry(where, "proc"),
                      lineNumber(entry(where, "line"))});
    Tcl_DecrRefCount(where);
  }
  return frames;
}

void ErrorLocator::noteFailingCommand(Tcl_Interp* interp) {
  auto* self = static_cast<ErrorLocator*>(Tcl_GetAssocData(interp, assocKey, nullptr));
  if (self != nullptr) self->failure = runningFrames(interp);
}

ScriptPlace ErrorLocator::running(Tcl_Interp* interp) {
  auto* self = static_cast<ErrorLocator*>(Tcl_GetAssocData(interp, assocKey, nullptr));
  if (self == nullptr) return {};
  return self->placeOf(runningFrames(interp));
}

// The script's own file goes by the script's name (""); another file inside the current folder by
// its path from there, as a user would have written it.
std::string ErrorLocator::shown(const std::string& file) const {
  if (file.empty() || (!fromText && sameFile(file, script))) return std::string();
  std::error_code unknown;
  const auto relative = std::filesystem::path(file).lexically_relative(std::filesystem::current_path(unknown));
  if (unknown || relative.empty() || *relative.begin() == "..") return file;
  return relative.string();
}

ScriptPlace ErrorLocator::placeOf(const std::vector<Frame>& frames) const {
  for (const Frame& each : frames) {
    if (each.line == 0) continue;
    // A command in a file: its line in that file.
    if (each.type == "source") return {shown(each.file), each.line};
    // A command in a procedure: counted from where the procedure's body was defined.
    if (each.type == "proc" && !each.procedure.empty()) {
      if (const Body* body = bodyOf(each.procedure)) return {shown(body->file), body->line + each.line - 1};
      continue;
    }
    // A script evaluated from text counts its lines from its start. In a script read from a file an
    // evaluated string counts from its own start, so the command around it is asked instead.
    if (each.type == "eval" && fromText) return {"", each.line};
  }
  return {};
}

const ErrorLocator::Body* ErrorLocator::bodyOf(const std::string& procedure) const {
  auto found = bodies.find(procedure);
  if (found == bodies.end()) found = bodies.find("::" + procedure);
  return found == bodies.end() ? nullptr : &found->second;
}

ScriptPlace ErrorLocator::innermost(Tcl_Obj* options, int topLine) const {
  const std::string trace = entry(options, "-errorinfo");
  const std::size_t start = trace.find(executing);
  if (start == std::string::npos) return {"", topLine};
  const std::size_t commandStart = start + executing.size();
  const std::size_t commandEnd = trace.find("\"\n    ", commandStart);
  std::string command = trace.substr(
      commandStart, commandEnd == std::string::npos ? std::string::npos : commandEnd - commandStart);
  // Tcl shortens long commands in its trace to their first bytes and "...".
  bool shortened = false;
  if (command.size() >= 3 && command.compare(command.size() - 3, 3, "...") == 0) {
    command.resize(command.size() - 3);
    shortened = true;
  }

  // A driver command that failed and noted its place itself: exact, as long as the error is still
  // that command's (and not, say, a later one raised again from a caught message).
  if (!failure.empty()) {
    const std::string& noted = failure.front().command;
    if (shortened ? noted.rfind(command, 0) == 0 : noted == command) {
      const ScriptPlace place = placeOf(failure);
      if (place.line > 0) return place;
    }
  }

  // Otherwise from the levels of the trace, outermost first: each body's lines count from the
  // line where its command stands (the usual way of writing "foreach ... {" on one line), and each
  // procedure's from where its body was defined.
  std::vector<std::pair<std::string, int>> levels;
  std::size_t at = commandEnd == std::string::npos ? trace.size() : commandEnd;
  while (at < trace.size()) {
    const std::size_t next = trace.find('\n', at + 1);
    const std::string line = trace.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    std::string what;
    std::string digits;
    if (traceLevel(line, what, digits)) levels.emplace_back(what, lineNumber(digits));
    at = next == std::string::npos ? trace.size() : next;
  }
  // The script's own file level is the top-level line already known.
  if (!levels.empty() && levels.back().first.rfind("file \"", 0) == 0) levels.pop_back();

  ScriptPlace place{"", topLine};
  for (auto each = levels.rbegin(); each != levels.rend(); ++each) {
    const std::string& what = each->first;
    const int line = each->second;
    if (line == 0) return {"", 0};
    if (what.rfind("procedure \"", 0) == 0) {
      const Body* body = bodyOf(what.substr(11, what.size() - 12));
      if (body == nullptr) return {"", 0};
      place = {shown(body->file), body->line + line - 1};
    } else if (what.rfind("file \"", 0) == 0) {
      place = {shown(what.substr(6, what.size() - 7)), line};
    } else if (what.rfind("\"", 0) == 0) {
      place.line += line - 1;
    } else {
      return {"", 0};
    }
  }
  return place;
}

}  // namespace zdx::driver
