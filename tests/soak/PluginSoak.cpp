// Loads and unloads the plug-in many times in one process, doing at every load what a host does in
// an analysis: bind, create and evaluate sections, record responses, send and receive sections,
// delete everything, unload. Run under a memory checker, it shows that a load leaves nothing
// behind; run alone, it checks that the heap in use does not grow with the number of loads, that
// the banner is written once per load, and that every load answers the same.
//
//   plugin_soak <path of libPlenarix.so> [loads]     (200 loads by default)
//
// Exit status 0 when every check held; 1 (after a message naming the load and the check) otherwise.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/testing/CapturingStream.h"
#include "host/CommandWords.h"
#include "host/testing/FailingChannel.h"
#include "host/MemoryChannel.h"
#include "host/PluginInterfaces.h"
#include "host/PluginLibrary.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace {

constexpr const char* banner = "Plenarix called from user dll\n";

int failures = 0;

void expect(bool condition, int load, const std::string& what) {
  if (condition) return;
  ++failures;
  std::fprintf(stderr, "load %d: %s\n", load, what.c_str());
}

int occurrences(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

Vector vectorOf(const std::vector<double>& values) {
  Vector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.size; ++i) v(i) = values[static_cast<std::size_t>(i)];
  return v;
}

std::unique_ptr<zdx::Section> command(SectionCommandFunction zdx, zdx::CommandWords& words,
                                      std::vector<std::string> list) {
  words.reset(std::move(list));
  words.activate();
  return std::unique_ptr<zdx::Section>(zdx::asSection(zdx()));
}

std::unique_ptr<zdx::ResponseView> respond(zdx::Section& section, const char* keyword, OutputStream& out) {
  const char* argv[] = {keyword, nullptr};
  return std::unique_ptr<zdx::ResponseView>(zdx::asResponseView(section.createResponse(argv, 1, out)));
}

// Everything one load does. Returns what the responses printed, which every load must repeat.
std::string oneLoad(const std::string& path, int load) {
  std::string error;
  auto library = zdx::PluginLibrary::open(path, error);
  expect(library != nullptr, load, "open: " + error);
  if (!library) return {};
  const SectionCommandFunction zdx = library->sectionCommand("Plenarix", error);
  expect(zdx != nullptr, load, "entry point: " + error);
  if (zdx == nullptr) return {};

  zdx::CapturingStream errors;
  zdx::CommandWords words;
  zdx::CommandWords::deactivate();
  library->bind(errors, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);

  std::ostringstream printed;
  {
    // A refused command first: the banner comes with it, and never again in this load.
    expect(command(zdx, words, {"1", "2", "3"}) == nullptr, load, "five words give no section");
    auto plate = command(zdx, words, {"7", "30", "12", "0.25", "5", "0.2", "2.4"});
    auto worked = command(zdx, words, {"8", "9", "18", "0.5", "3", "1"});
    expect(plate != nullptr && worked != nullptr, load, "sections made");
    if (!plate || !worked) return {};

    plate->setTrialSectionDeformation(vectorOf({0.001, 0.002, 0.003, 0.1, 0.2, 0.3, -0.01, 0.02}));
    worked->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0)));
    const Vector resultant = worked->getResultant();
    expect(resultant.size == 8 && resultant(0) == 36.0 && resultant(1) == 54.0, load, "worked resultant");
    const Matrix tangent = plate->getSectionTangent();
    expect(&plate->getInitialTangent() == &worked->getSectionTangent(), load, "one shared tangent");
    plate->getSectionFlexibility();
    plate->getSectionFlexibilitySensitivity(1);
    plate->getResultantSensitivity(1, true);
    std::unique_ptr<zdx::Section> copy(plate->clone());
    copy->describe(errors, 0);

    // Recorded responses of every kind, fetched, printed, flattened and deleted.
    zdx::CapturingStream header;
    for (const char* keyword : {"forces", "deformations", "forceAndDeformation", "stiffness", "flexibility"}) {
      auto response = respond(*copy, keyword, header);
      expect(response != nullptr, load, std::string("a response for ") + keyword);
      if (!response) continue;
      expect(response->fetch() == 0, load, std::string("fetch ") + keyword);
      response->fetchSensitivity(1);
      response->printTo(printed, 0);
      printed << "|";
      const Vector* flat = response->information().asVector();
      expect(flat != nullptr && flat->size > 0, load, std::string("flattened ") + keyword);
    }
    expect(respond(*copy, "nothing", header) == nullptr, load, "no response for an unknown word");

    // Send and receive: a good round trip, then a failed receive.
    zdx::MemoryChannel channel;
    expect(plate->sendSelf(1, channel) == 0, load, "send");
    ObjectBroker broker;
    expect(worked->recvSelf(1, channel, broker) == 0, load, "receive");
    expect(worked->getTag() == 7 && worked->getAreaDensity() == plate->getAreaDensity(), load, "received section");
    zdx::FailingChannel failing;
    failing.failReceive(-2);
    expect(copy->recvSelf(1, failing, broker) == -2, load, "failed receive passes the result");
    failing.failTransmit(-3);
    expect(copy->sendSelf(1, failing) == -3, load, "failed send passes the result");

    // Deleted through both views.
    delete static_cast<MovableObject*>(plate.release());
  }
  zdx::CommandWords::deactivate();

  const std::string messages = errors.written();
  expect(occurrences(messages, banner) == 1, load,
         "the banner " + std::to_string(occurrences(messages, banner)) + " times in one load");
  expect(occurrences(messages, "Matrix::Solve - not implemented in dll\n") == 4, load, "Solve messages");

  library->close();
  expect(!zdx::PluginLibrary::isResident(path), load, "unloaded");
  return printed.str();
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <plug-in file> [loads]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int loads = argc > 2 ? std::atoi(argv[2]) : 200;
  if (loads < 2) {
    std::fprintf(stderr, "at least two loads\n");
    return 2;
  }

  // The heap after a few loads, once the host's and the loader's one-time allocations are made,
  // and after the last: a plug-in that keeps anything per load grows it with every load.
  constexpr int warmUp = 3;
  const std::string first = oneLoad(path, 1);
  std::size_t settled = 0;
  for (int load = 2; load <= loads && failures == 0; ++load) {
    expect(oneLoad(path, load) == first, load, "a load answers differently from the first");
    if (load == warmUp) settled = heapInUse();
  }
  const std::size_t last = heapInUse();
  // Allowance for the host's own bookkeeping, far below what one leaked work area per load
  // (3.3 KB) would add over the loads. Allocators other than the C library's (a sanitizer's or a
  // memory checker's) keep their own books, and report leaks themselves.
  const std::size_t allowance = 4096;
  if (last > settled + allowance && settled != 0) {
    ++failures;
    std::fprintf(stderr, "heap in use grew by %zu bytes over %d loads\n", last - settled, loads - 1);
  }
  if (failures == 0) std::printf("%d loads, each answering alike\n", loads);
  return failures == 0 ? 0 : 1;
}
