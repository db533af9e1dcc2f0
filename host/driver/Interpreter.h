// The embedded Tcl interpreter that runs a zdxhost script.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct Tcl_Interp;

namespace zdx::session {
class Session;
}  // namespace zdx::session

namespace zdx::driver {

class ErrorLocator;
using session::Session;

// A Tcl 8.6 interpreter with the standard library and the driver's commands over `session`.
// When the script calls exit, the session is closed before the process ends, so that recorders are
// finished and sections deleted before their plug-ins go.
class Interpreter {
 public:
  // Call Tcl_FindExecutable once before the first interpreter.
  explicit Interpreter(Session& session);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs the script file at `path` (UTF-8), with $argv0 set to `path` and $argv to `arguments`.
  // 0 when it ran to its end; 1 after an uncaught error, which goes to standard error as
  // "FILE:LINE: message" followed by the Tcl stack trace. LINE is that of the innermost command
  // that failed; when that is inside a loop, a procedure or another file, a second line
  // "FILE:LINE: (top-level command)" names the top-level command it was reached from.
  int runFile(const std::string& path, const std::vector<std::string>& arguments);
  // The same for a script read from standard input; `name` stands for the file in messages.
  int runText(const std::string& script, const std::string& name, const std::vector<std::string>& arguments);

  Tcl_Interp* interpreter() const { return interp; }

 private:
  void setArguments(const std::string& script, const std::vector<std::string>& arguments);
  int finish(int code, const std::string& name);

  Session& session;
  Tcl_Interp* interp;
  std::unique_ptr<ErrorLocator> locator;
  std::string scriptName;  // as in messages
};

}  // namespace zdx::driver
