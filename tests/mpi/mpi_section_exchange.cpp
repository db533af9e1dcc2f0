// Two ranks of an MPI job exchange Plenarix sections through the loaded plug-in:
//   rank 0 makes sections from script words and sends each one (sendSelf) over an MpiChannel;
//   rank 1 rebuilds each into a placeholder section (recvSelf) and sends the rebuilt one back;
//   rank 0 rebuilds those again and compares every record, bit for bit, with what it sent.
// Rank 1 also checks what it rebuilt (tag, mass per unit area) against the words it was told.
//
// Usage: mpirun -np 2 mpi_section_exchange <path of libPlenarix.so> [--wait-ms N] [--stop-rank R]
// Exit status 0 when every record arrived exactly on both ranks, 1 otherwise. No rank waits for
// the other longer than N ms (default 30000) at any transfer or at the start and the end: a peer
// that stopped or hangs is named in an error ("rank 0: rank 1 did not answer within N ms ...")
// and the job is aborted (status 3). --stop-rank makes rank R stop itself (SIGSTOP) before its
// first transfer, to show exactly that.
#include <signal.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/ChannelRecord.h"
#include "host/CommandWords.h"
#include "host/MemoryChannel.h"
#include "tests/mpi/MpiChannel.h"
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
int waitMs = 30000;
int stopRank = -1;

void fail(int rank, const std::string& what) {
  std::fprintf(stderr, "rank %d: %s\n", rank, what.c_str());
  ++failures;
}

// Ends the job when the peer did not answer in time; the message names the peer and what was
// waited for. MPI_Abort also ends the peer, stopped or not.
[[noreturn]] void peerSilent(int rank, const std::string& waitingFor) {
  std::fprintf(stderr, "rank %d: rank %d did not answer within %d ms (%s); giving up\n", rank, 1 - rank, waitMs,
               waitingFor.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 3);
  std::exit(3);
}

// A collective sum or minimum of one int over both ranks, bounded like every transfer.
int combine(int rank, int value, MPI_Op operation, const char* what) {
  int combined = 0;
  MPI_Request request = MPI_REQUEST_NULL;
  if (MPI_Iallreduce(&value, &combined, 1, MPI_INT, operation, MPI_COMM_WORLD, &request) != MPI_SUCCESS) {
    return operation == MPI_MIN ? 0 : value + 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int done = 0;
    if (MPI_Test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) return operation == MPI_MIN ? 0 : value + 1;
    if (done != 0) return combined;
    if (std::chrono::steady_clock::now() >= deadline) peerSilent(rank, what);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Reports a failed transfer; one that timed out ends the job.
void transferFailed(int rank, int result, const std::string& what) {
  if (result == zdx::ChannelResult::timedOut) peerSilent(rank, what);
  fail(rank, what + " failed");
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
  if (stopRank == rank) ::raise(SIGSTOP);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    auto original = plugin.make(commands[i]);
    auto rebuilt = plugin.make({"1", "1", "1", "0", "1", "1"});
    if (!original || !rebuilt) {
      fail(rank, "the plug-in made no section");
      continue;
    }
    const int commitTag = static_cast<int>(i);
    const std::string which = "record " + std::to_string(i);
    if (const int sent = original->sendSelf(commitTag, channel); sent != 0) {
      transferFailed(rank, sent, "sending " + which);
    }
    ObjectBroker broker;
    if (const int echoed = rebuilt->recvSelf(commitTag, channel, broker); echoed != 0) {
      transferFailed(rank, echoed, "receiving the echo of " + which);
    }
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
    const std::string which = "record " + std::to_string(i);
    if (stopRank == rank && i == 0) ::raise(SIGSTOP);
    ObjectBroker broker;
    if (const int received = placeholder->recvSelf(commitTag, channel, broker); received != 0) {
      transferFailed(rank, received, "receiving " + which);
    }
    if (placeholder->getTag() != expected->getTag()) fail(rank, "tag differs");
    if (std::bit_cast<std::uint64_t>(placeholder->getAreaDensity()) !=
        std::bit_cast<std::uint64_t>(expected->getAreaDensity())) {
      fail(rank, "mass per unit area differs");
    }
    if (recordOf(*placeholder) != recordOf(*expected)) {
      fail(rank, "record " + std::to_string(i) + " differs");
    }
    if (const int echoed = placeholder->sendSelf(commitTag, channel); echoed != 0) {
      transferFailed(rank, echoed, "echoing " + which);
    }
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

  bool usage = argc < 2 || size != 2;
  for (int i = 2; i < argc && !usage; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      usage = true;
    } else if (option == "--wait-ms") {
      waitMs = std::atoi(argv[i + 1]);
      usage = waitMs <= 0;
    } else if (option == "--stop-rank") {
      stopRank = std::atoi(argv[i + 1]);
    } else {
      usage = true;
    }
  }
  if (usage) {
    if (rank == 0) {
      std::fprintf(stderr, "usage: mpirun -np 2 %s <plug-in file> [--wait-ms N] [--stop-rank R]\n", argv[0]);
    }
    MPI_Finalize();
    return 2;
  }

  {
    // The plug-in's banner and messages go to standard error, as a host console's would.
    zdx::TextStream errors(std::cerr);
    Plugin plugin(argv[1], errors);
    zdx::MpiChannel channel(MPI_COMM_WORLD, 1 - rank, 7101, waitMs);
    if (!plugin.usable()) fail(rank, "the plug-in could not be loaded");
    if (channel.setUpConnection() != 0) fail(rank, "no connection to the peer rank");
    // Neither rank starts exchanging unless both can, so that none waits for a peer that gave up.
    const int bothReady = combine(rank, failures == 0 ? 1 : 0, MPI_MIN, "ready to exchange");
    if (bothReady == 1) {
      if (rank == 0) {
        runSender(plugin, channel);
      } else {
        runReceiver(plugin, channel);
      }
    }
  }

  // Both ranks end with the same verdict.
  const int total = combine(rank, failures, MPI_SUM, "the verdict");
  MPI_Finalize();
  if (rank == 0) std::printf("%s: %d failure(s)\n", total == 0 ? "ok" : "FAILED", total);
  return total == 0 ? 0 : 1;
}
