// SIGINT and SIGTERM as a request to stop: the program finishes the step it is in, puts every
// completed file in place, rolls back a save that is under way, and ends with 128 + the signal.
#pragma once

namespace zdx {

// Installs handlers of SIGINT and SIGTERM that record the signal and call `notify` (which must be
// safe to call from a signal handler; may be null). Each handler is reset to the default action
// when it runs, so that a second Ctrl-C ends a program that does not stop soon enough.
void catchStopSignals(void (*notify)());
// The signal that asked the program to stop, or 0.
int stopSignal() noexcept;
// "SIGINT" or "SIGTERM" (or "signal N").
const char* stopSignalName(int signal) noexcept;

}  // namespace zdx
