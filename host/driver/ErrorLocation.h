// Where a command of a script stands: the line of the innermost command that failed in an uncaught
// error (inside loops and procedures, besides the top-level line that Tcl reports), and the line
// of a driver command that writes a warning.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace zdx::driver {

// A line of a script file ("" for the script itself).
struct ScriptPlace {
  std::string file;
  int line = 0;  // 0: not known
};

// Kept for one interpreter while it lives. It learns where every procedure's body starts (from a
// trace on `proc`), and the driver's own commands tell it where they stood when they failed (from
// `info frame`, which knows the exact line of a command in a file). After an uncaught error,
// innermost() combines these with the levels of Tcl's error trace ("(procedure "p" line 3)",
// "("foreach" body line 2)").
class ErrorLocator {
 public:
  explicit ErrorLocator(Tcl_Interp* interp);
  ~ErrorLocator();
  ErrorLocator(const ErrorLocator&) = delete;
  ErrorLocator& operator=(const ErrorLocator&) = delete;

  // The script being run, as named in messages; `fromText` when it is evaluated from text (standard
  // input) rather than read from its file.
  void setScript(const std::string& name, bool fromText);

  // Called by a driver command of `interp` as it fails. Changes nothing of the interpreter's
  // result or state.
  static void noteFailingCommand(Tcl_Interp* interp);

  // The innermost failing command of the uncaught error whose return options are `options`, whose
  // top-level command failed at `topLine`. Its line is 0 when it cannot be told.
  ScriptPlace innermost(Tcl_Obj* options, int topLine) const;

  // Called from inside a driver command of `interp`: where that command stands, or where the
  // nearest command around it with a known line stands (for a command evaluated from a string).
  // Line 0 when neither can be told. Changes nothing of the interpreter's result or state.
  static ScriptPlace running(Tcl_Interp* interp);

 private:
  // One level of `info frame`.
  struct Frame {
    std::string command;  // the command's text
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
  // The levels of the running driver command, itself first, outermost last.
  static std::vector<Frame> runningFrames(Tcl_Interp* interp);
  // The place of the first level with a known line.
  ScriptPlace placeOf(const std::vector<Frame>& frames) const;
  const Body* bodyOf(const std::string& procedure) const;
  std::string shown(const std::string& file) const;

  Tcl_Interp* interp;
  std::string script;
  bool fromText = false;
  std::map<std::string, Body> bodies;  // by the name as given and fully qualified
  std::vector<Frame> failure;          // of the last driver command that failed
};

}  // namespace zdx::driver
