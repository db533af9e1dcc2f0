// The script commands of zdxhost's point driver: history, check, report and plot, over the history
// engine (host/history/). The commands are a family of the command table (historyCommands() in
// CommandTable.h); the run's result tables and checks live in the session (Histories).
#pragma once

#include <string>

#include "host/session/Histories.h"

struct Tcl_Interp;

namespace zdx::session {
class Session;
}  // namespace zdx::session

namespace zdx::driver {

using session::failedCheckStatus;
using session::Session;

// Where the JUnit report of the run's checks goes when the script ends, however it ends ("" for
// none), and the name of its test suite (the script).
void setCheckReport(Session& session, const std::string& path, const std::string& suite);

// At the end of a script that finished with `status`: writes the report asked for by
// setCheckReport (a script error, given as `scriptError`, becomes a test case with an error), and
// returns the exit status: 3 when the script ran to its end (status 0) but a check failed, else
// `status`. A report that cannot be written is said on standard error and gives status 1.
int finishChecks(Session& session, int status, const std::string& scriptError = "");

// Puts in `interp` an exit command that does finishChecks before Tcl's own exit ends the process,
// so that a script that calls exit gets its report and its status too.
void finishChecksAtExit(Tcl_Interp* interp, Session& session);

}  // namespace zdx::driver
