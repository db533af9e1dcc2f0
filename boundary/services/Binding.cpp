/*
 * Keeps the host's function pointers in one file-local object, which bindHost fills and the
 * wrappers below check on each call, so that a null pointer becomes an ordinary failure value.
 */
#include "boundary/services/Binding.h"

#include "boundary/services/ErrorStream.h"

namespace plenarix {
namespace {

struct Binding {
  ReadIntsFunction readInts = nullptr;
  ReadDoublesFunction readDoubles = nullptr;
  RemainingArgsFunction remainingArgs = nullptr;
  // Set by the first section command after the library is loaded.
  bool bannerPrinted = false;
};

constinit Binding state;

}  // namespace

void bindHost(OutputStream* errorStream, ReadIntsFunction readInts, ReadDoublesFunction readDoubles,
              RemainingArgsFunction remainingArgs) {
  // Comes first so that the lines written below already reach the newly bound stream.
  bindErrorStream(errorStream);
  plenarix::errorStream().write("global pointers passed\n");
  state.readInts = readInts;
  state.readDoubles = readDoubles;
  state.remainingArgs = remainingArgs;
  plenarix::errorStream()
      .write("pointer:   ")
      .write(reinterpret_cast<const void*>(state.remainingArgs))
      .write("\n");
  // A missing counter is logged as -1, while remainingWords answers 0 for it, so the log tells it
  // from a command with no words left.
  const int remaining = state.remainingArgs != nullptr ? state.remainingArgs() : -1;
  plenarix::errorStream().write("points to: ").write(remaining).write("\n");
}

int remainingWords() { return state.remainingArgs != nullptr ? state.remainingArgs() : 0; }

int readBoundInts(int* count, int* values) {
  return state.readInts != nullptr ? state.readInts(count, values) : -1;
}

int readBoundDoubles(int* count, double* values) {
  return state.readDoubles != nullptr ? state.readDoubles(count, values) : -1;
}

// Binding again leaves the flag set, so a second bindHost does not bring the banner back.
bool firstSectionCommand() noexcept {
  if (state.bannerPrinted) return false;
  state.bannerPrinted = true;
  return true;
}

}  // namespace plenarix
