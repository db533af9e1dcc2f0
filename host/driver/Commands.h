// The script commands of zdxhost, as Tcl commands over a Session.
#pragma once

#include <string>

struct Tcl_Interp;

namespace zdx::session {
class Session;
}  // namespace zdx::session

namespace zdx::driver {

using session::Session;

// Creates in `interp` the commands of every family named in CommandFamilies.cpp: section and sec,
// recorder and record, database, model, and the point driver's history, check, report and plot.
// They act on `session`, which must outlive the interpreter's use of them.
void registerCommands(Tcl_Interp* interp, Session& session);

// The command reference shown by --help and kept in step with docs/zdxhost.md.
const std::string& commandSummary();

}  // namespace zdx::driver
