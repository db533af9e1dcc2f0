#include "boundary/Binding.h"

#include "boundary/ErrorStream.h"
#include "section/Plenarix.h"

namespace plenarix {
namespace {

constinit Binding state;

// A missing reader behaves as one that fails, and a missing counter as one that counts no words,
// so a host that calls before binding gets the ordinary warnings instead of a call through null.
int remainingWords() { return state.remainingArgs != nullptr ? state.remainingArgs() : 0; }

}  // namespace

Binding& binding() { return state; }

void bindHost(OutputStream* errorStream, ReadIntsFunction readInts, ReadDoublesFunction readDoubles,
              RemainingArgsFunction remainingArgs) {
  bindErrorStream(errorStream);
  plenarix::errorStream().write("global pointers passed\n");
  state.readInts = readInts;
  state.readDoubles = readDoubles;
  state.remainingArgs = remainingArgs;
  plenarix::errorStream()
      .write("pointer:   ")
      .write(reinterpret_cast<const void*>(state.remainingArgs))
      .write("\n");
  const int remaining = state.remainingArgs != nullptr ? state.remainingArgs() : -1;
  plenarix::errorStream().write("points to: ").write(remaining).write("\n");
}

void* runSectionCommand() {
  if (!state.bannerPrinted) {
    state.bannerPrinted = true;
    errorStream().write("Plenarix called from user dll\n");
  }

  if (remainingWords() <= 5) {
    errorStream().write("WARNING insufficient arguments\n");
    errorStream().write("Want: section Plenarix tag? E1? E2? ni? G? h? <rho?>\n");
    return nullptr;
  }

  int tag = 0;
  int count = 1;
  if (state.readInts == nullptr || state.readInts(&count, &tag) < 0) {
    errorStream().write("WARNING invalid tag\n");
    return nullptr;
  }

  // E1, E2, nu, G, h, rho; with only five numbers given, rho stays 0.0.
  double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const int remaining = remainingWords();
  count = remaining < 6 ? remaining : 6;
  if (state.readDoubles == nullptr || state.readDoubles(&count, values) < 0) {
    errorStream().write("WARNING invalid double values\n");
    return nullptr;
  }

  SectionForceDeformation* section =
      new Plenarix(tag, values[0], values[1], values[2], values[3], values[4], values[5]);
  // The host sees the section through the address of its first view.
  return static_cast<TaggedObject*>(section);
}

}  // namespace plenarix
