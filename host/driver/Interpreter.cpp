/*
 * Creates a Tcl interpreter over a session, runs one script in it, read from a file or given as
 * text, and turns Tcl's completion code into an exit status with a located message on standard
 * error. The constructor registers the commands and then builds the locator; the destructor
 * withdraws what refers to the object before it deletes the interpreter. Both run methods set the
 * argument variables and the script's name first, since the notice callback and the locator need
 * that name during evaluation, and both end in finish().
 */
#include "host/driver/Interpreter.h"

#include <tcl.h>

#include <cstdlib>
#include <iostream>

#include "host/driver/Commands.h"
#include "host/driver/ErrorLocation.h"
#include "host/driver/HistoryCommands.h"
#include "host/session/Session.h"

static_assert(TCL_MAJOR_VERSION > 8 || (TCL_MAJOR_VERSION == 8 && TCL_MINOR_VERSION >= 6),
              "zdxhost embeds Tcl 8.6 or later");

namespace zdx::driver {
namespace {

void closeSession(ClientData data) { static_cast<Session*>(data)->close(); }

// A value of the return options of the last result, or "" when absent.
std::string option(Tcl_Obj* options, const char* key) {
  // The new key has no reference yet, so one is taken for the lookup and dropped afterwards, which
  // frees it. The value found still belongs to the dictionary and is copied into the returned
  // string.
  Tcl_Obj* name = Tcl_NewStringObj(key, -1);
  Tcl_IncrRefCount(name);
  Tcl_Obj* value = nullptr;
  Tcl_DictObjGet(nullptr, options, name, &value);
  Tcl_DecrRefCount(name);
  return value ? Tcl_GetString(value) : "";
}

}  // namespace

Interpreter::Interpreter(Session& driven) : session(driven), interp(Tcl_CreateInterp()) {
  if (Tcl_Init(interp) != TCL_OK) {
    // The core commands work without the script library; only its extras (auto-loading, packages
    // found through init.tcl) are missing.
    std::cerr << "zdxhost: warning: the Tcl script library is not available: " << Tcl_GetStringResult(interp)
              << "\n";
  }
  Tcl_SetVar2Ex(interp, "tcl_interactive", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
  registerCommands(interp, session);
  locator = std::make_unique<ErrorLocator>(interp);
  // The driver's own warnings and notes name the script line of the command that gives them.
  session.setNotices([this](const std::string& line) {
    // A place without a file is in the main script, known by scriptName; without a line, the
    // program's name is the prefix.
    const ScriptPlace place = ErrorLocator::running(interp);
    if (place.line > 0) {
      std::cerr << (place.file.empty() ? scriptName : place.file) << ':' << place.line << ": " << line << "\n";
    } else {
      std::cerr << "zdxhost: " << line << "\n";
    }
  });
  // The script's own "exit" ends the process from inside the interpreter: the checks' report and
  // status first, and the session is closed on the way out.
  finishChecksAtExit(interp, session);
  Tcl_CreateExitHandler(closeSession, &session);
}

Interpreter::~Interpreter() {
  // The callback captured this object, and the session outlives it, so the callback goes first.
  session.setNotices(nullptr);
  // Tcl finds the handler by function and data together, so both must be the ones given at
  // registration.
  Tcl_DeleteExitHandler(closeSession, &session);
  // As a member the locator would otherwise be destroyed after this body, when its interpreter is
  // already deleted.
  locator.reset();
  Tcl_DeleteInterp(interp);
}

void Interpreter::setArguments(const std::string& script, const std::vector<std::string>& arguments) {
  scriptName = script;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const auto& argument : arguments) {
    // Each argument becomes one list element, so "a b" and "c" give an argc of 2 and keep the
    // space.
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(argument.c_str(), -1));
  }
  Tcl_SetVar2Ex(interp, "argv0", nullptr, Tcl_NewStringObj(script.c_str(), -1), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp, "argv", nullptr, list, TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp, "argc", nullptr, Tcl_NewIntObj(static_cast<int>(arguments.size())), TCL_GLOBAL_ONLY);
}

int Interpreter::runFile(const std::string& path, const std::vector<std::string>& arguments) {
  setArguments(path, arguments);
  locator->setScript(path, false);
  Tcl_Obj* file = Tcl_NewStringObj(path.c_str(), -1);
  Tcl_IncrRefCount(file);
  const int code = Tcl_FSEvalFileEx(interp, file, "utf-8");
  Tcl_DecrRefCount(file);
  return finish(code, path);
}

int Interpreter::runText(const std::string& script, const std::string& name,
                         const std::vector<std::string>& arguments) {
  setArguments(name, arguments);
  locator->setScript(name, true);
  Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
  Tcl_DString text;
  // Tcl's internal text differs from plain UTF-8, for instance in how it holds a zero byte, so the
  // script is converted before evaluation.
  Tcl_ExternalToUtfDString(utf8, script.data(), static_cast<int>(script.size()), &text);
  Tcl_FreeEncoding(utf8);
  const int code = Tcl_EvalEx(interp, Tcl_DStringValue(&text), Tcl_DStringLength(&text), TCL_EVAL_GLOBAL);
  Tcl_DStringFree(&text);
  return finish(code, name);
}

int Interpreter::finish(int code, const std::string& name) {
  // A return at top level ends the script early but counts as success.
  if (code == TCL_OK || code == TCL_RETURN) return 0;
  if (code == TCL_BREAK || code == TCL_CONTINUE) {
    std::cerr << name << ": error: invoked \"" << (code == TCL_BREAK ? "break" : "continue")
              << "\" outside of a loop\n";
    return 1;
  }
  Tcl_Obj* options = Tcl_GetReturnOptions(interp, code);
  Tcl_IncrRefCount(options);
  const std::string line = option(options, "-errorline");
  std::string trace = option(options, "-errorinfo");
  const int topLine = line.empty() ? 0 : std::atoi(line.c_str());
  const ScriptPlace inner = locator->innermost(options, topLine);
  Tcl_DecrRefCount(options);
  if (trace.empty()) trace = Tcl_GetStringResult(interp);
  const std::string top = name + ':' + (line.empty() ? "?" : line) + ": ";
  // One line is enough when no inner place was found or it is the top-level line of the main
  // script itself.
  if (inner.line == 0 || (inner.line == topLine && inner.file.empty())) {
    std::cerr << top << trace << "\n";
    return 1;
  }
  // The message first with the innermost line, then the top-level line, then Tcl's trace.
  const std::size_t traceStart = trace.find("\n    while executing\n");
  const std::string message = trace.substr(0, traceStart);
  const std::string rest = traceStart == std::string::npos ? "" : trace.substr(traceStart);
  std::cerr << (inner.file.empty() ? name : inner.file) << ':' << inner.line << ": " << message << "\n"
            << top << "(top-level command)" << rest << "\n";
  return 1;
}

}  // namespace zdx::driver
