// Where an uncaught error arose: the line of the innermost command that failed, inside loops and
// procedures, besides the line of the top-level command that Tcl reports.
#pragma once

#include <map>
#include <string>

struct Tcl_Interp;
struct Tcl_Obj;

namespace zdx::driver {

// A line of a script file ("" for the script itself when it has no file of its own).
struct ScriptPlace {
  std::string file;
  int line = 0;  // 0: not known
};

// Kept for one interpreter while it lives. It learns where every procedure's body starts (from a
// trace on `proc`), and the driver's own commands tell it where they stood when they failed (from
// `info frame`, which knows the exact line). After an uncaught error, innermost() combines these
// with the levels of Tcl's error trace ("(procedure "p" line 3)", "("foreach" body line 2)").
class ErrorLocator {
 public:
  explicit ErrorLocator(Tcl_Interp* interp);
  ~ErrorLocator();
  ErrorLocator(const ErrorLocator&) = delete;
  ErrorLocator& operator=(const ErrorLocator&) = delete;

  // Called by a driver command of `interp` as it fails, before it sets its error message.
  // Changes nothing of the interpreter's result or state.
  static void noteFailingCommand(Tcl_Interp* interp);

  // The innermost failing command of the uncaught error whose return options are `options`, for
  // a script named `script` whose top-level command failed at `topLine`. Its line is 0 when it
  // cannot be told; `file` is empty when it is the script's own.
  ScriptPlace innermost(Tcl_Obj* options, const std::string& script, int topLine) const;

 private:
  struct Failure {
    std::string command;  // the failing command's text, as `info frame` gives it
    std::string type;     // "source", "proc", "eval", ...
    std::string file;
    std::string procedure;
    int line = 0;
  };
  struct Body {
    std::string file;
    int line = 0;  // the line of the body's first line
  };

  static int procedureDefined(void* data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  const Body* bodyOf(const std::string& procedure) const;

  Tcl_Interp* interp;
  std::map<std::string, Body> bodies;  // by the name as given and fully qualified
  Failure failure;
  bool failed = false;
};

}  // namespace zdx::driver
