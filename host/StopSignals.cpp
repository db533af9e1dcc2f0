/*
 * Records a stop signal in a flag for the program to poll through stopSignal, and passes the news
 * on through an optional callback.
 */
#include "host/StopSignals.h"

#include <csignal>

namespace zdx {
namespace {

volatile std::sig_atomic_t requested = 0;
void (*notifyOnStop)() = nullptr;

extern "C" void onStopSignal(int signal) {
  requested = signal;
  if (notifyOnStop != nullptr) notifyOnStop();
}

}  // namespace

void catchStopSignals(void (*notify)()) {
  // Set before the handlers are installed, so a signal arriving at once already finds it.
  notifyOnStop = notify;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() noexcept { return requested; }

const char* stopSignalName(int signal) noexcept {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace zdx
