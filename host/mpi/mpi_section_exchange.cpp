// Two ranks of an MPI job exchange Plenarix sections through the loaded plug-in:
//   rank 0 makes sections from script words and sends each one (sendSelf) over an MpiChannel;
//   rank 1 rebuilds each into a placeholder section (recvSelf) and sends the rebuilt one back;
//   rank 0 rebuilds those again and compares every record, bit for bit, with what it sent.
// Rank 1 also checks what it rebuilt (tag, mass per unit area) against the words it was told.
//
// Usage: mpirun -np 2 mpi_section_exchange <path of libPlenarix.so>
// Exit status 0 when every record arrived exactly on both ranks, 1 otherwise.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/MemoryChannel.h"
#include "host/mpi/MpiChannel.h"
#include "host/PluginInterfaces.h"
#include "host/PluginLibrary.h"
#include "host/TextStream.h"
#include "matrix/Vector.h"

namespace {

// The section commands sent, after "section Plenarix". Edge values travel as well: a thickness of
// zero, signed zeros, infinities, NaN, a subnormal, the int tag limits.
const std::vector<std::vector<std::string>> commands = {
    {"7", "30", "12", "0.25", "5", "0.2", "2.4"},
    {"-12", "9", "18", "0.5", "3", "1"},
    {"2147483647", "0.1", "0.3", "-0", "1e308", "0", "7.5"},
    {"-2147483648", "inf", "-inf", "nan", "5e-324", "-0", "3"},
    {"0", "1e-310", "2.5e10", "0.3333333333333333", "4", "1e-3", "1e300"},
};

int failures = 0;

void fail(int rank, const std::string& what) {
  std::fprintf(stderr, "rank %d: %s\n", rank, what.c_str());
  ++failures;
}

// The record a section sends, as it arrives in a memory channel: the exact bits of its seven
// entries.
std::vector<std::uint64_t> recordOf(zdx::Section& section) {
  zdx::MemoryChannel memory;
  Vector record(7);
  std::vector<std::uint64_t> bits;
  if (section.sendSelf(0, memory) < 0 || memory.receiveVector(section.getDbTag(), 0, record, nullptr) < 0) {
    return bits;
  }
  for (int i = 0; i < record.size; ++i) bits.push_back(std::bit_cast<std::uint64_t>(record(i)));
  return bits;
}

class Plugin {
 public:
  Plugin(const std::string& path, OutputStream& errors) {
    std::string error;
    library = zdx::PluginLibrary::open(path, error);
    if (!library) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return;
    }
    library->bind(errors, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
    command = library->sectionCommand("Plenarix", error);
    if (command == nullptr) std::fprintf(stderr, "%s\n", error.c_str());
  }

  bool usable() const { return command != nullptr; }

  // A new section from the words after "section Plenarix", or null.
  std::unique_ptr<zdx::Section> make(const std::vector<std::string>& words) {
    zdx::CommandWords current(words);
    current.activate();
    void* object = command();
    zdx::CommandWords::deactivate();
    return std::unique_ptr<zdx::Section>(object != nullptr ? zdx::asSection(object) : nullptr);
  }

 private:
  std::unique_ptr<zdx::PluginLibrary> library;
  SectionCommandFunction command = nullptr;
};

void runSender(Plugin& plugin, zdx::MpiChannel& channel) {
  const int rank = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    auto original = plugin.make(commands[i]);
    auto rebuilt = plugin.make({"1", "1", "1", "0", "1", "1"});
    if (!original || !rebuilt) {
      fail(rank, "the plug-in made no section");
      continue;
    }
    const int commitTag = static_cast<int>(i);
    if (original->sendSelf(commitTag, channel) != 0) fail(rank, "send failed");
    ObjectBroker broker;
    if (rebuilt->recvSelf(commitTag, channel, broker) != 0) fail(rank, "receive of the echo failed");
    if (recordOf(*rebuilt) != recordOf(*original)) {
      fail(rank, "record " + std::to_string(i) + " came back altered");
    }
  }
}

void runReceiver(Plugin& plugin, zdx::MpiChannel& channel) {
  const int rank = 1;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    auto placeholder = plugin.make({"1", "1", "1", "0", "1", "1"});
    auto expected = plugin.make(commands[i]);
    if (!placeholder || !expected) {
      fail(rank, "the plug-in made no section");
      continue;
    }
    const int commitTag = static_cast<int>(i);
    ObjectBroker broker;
    if (placeholder->recvSelf(commitTag, channel, broker) != 0) fail(rank, "receive failed");
    if (placeholder->getTag() != expected->getTag()) fail(rank, "tag differs");
    if (std::bit_cast<std::uint64_t>(placeholder->getAreaDensity()) !=
        std::bit_cast<std::uint64_t>(expected->getAreaDensity())) {
      fail(rank, "mass per unit area differs");
    }
    if (recordOf(*placeholder) != recordOf(*expected)) {
      fail(rank, "record " + std::to_string(i) + " differs");
    }
    if (placeholder->sendSelf(commitTag, channel) != 0) fail(rank, "echo failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  int size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  // Errors come back as results, so that a failed transfer is reported rather than aborting.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);

  if (argc != 2 || size != 2) {
    if (rank == 0) std::fprintf(stderr, "usage: mpirun -np 2 %s <plug-in file>\n", argv[0]);
    MPI_Finalize();
    return 2;
  }

  {
    // The plug-in's banner and messages go to standard error, as a host console's would.
    zdx::TextStream errors(std::cerr);
    Plugin plugin(argv[1], errors);
    zdx::MpiChannel channel(MPI_COMM_WORLD, 1 - rank);
    if (!plugin.usable()) fail(rank, "the plug-in could not be loaded");
    if (channel.setUpConnection() != 0) fail(rank, "no connection to the peer rank");
    // Neither rank starts exchanging unless both can, so that none waits for a peer that gave up.
    int ready = failures == 0 ? 1 : 0;
    int bothReady = 0;
    MPI_Allreduce(&ready, &bothReady, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (bothReady == 1) {
      if (rank == 0) {
        runSender(plugin, channel);
      } else {
        runReceiver(plugin, channel);
      }
    }
  }

  // Both ranks end with the same verdict.
  int local = failures;
  int total = 0;
  MPI_Allreduce(&local, &total, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  MPI_Finalize();
  if (rank == 0) std::printf("%s: %d failure(s)\n", total == 0 ? "ok" : "FAILED", total);
  return total == 0 ? 0 : 1;
}
