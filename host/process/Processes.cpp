#include "host/process/Processes.h"

#include <mpi.h>
#include <petscsys.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "host/process/Watchdog.h"

namespace zdx::process {
namespace {

bool mpiRunning() {
  int initialized = 0;
  int finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  return initialized != 0 && finalized == 0;
}

// Whether PETSc was initialised by this process's initializePetsc (and is to be finalised by it).
bool initializedHere = false;

// Before MPI starts in a process that no launcher started, MPI runs alone: Open MPI is told not
// to start its runtime daemon (a singleton's default), to use only its own-process transport,
// and hwloc not to load its device plug-ins (PCI, OpenCL, X displays), which together cost about
// 0.4 s of every first solve for nothing a single process uses. Settings already in the
// environment are kept. Returns the names of the variables it set, which are removed once MPI
// has started, so that programs the run starts (an mpirun among them) do not inherit them.
std::vector<std::string> prepareStartAlone() {
  std::vector<std::string> set;
  if (launchedByMpi() || mpiRunning()) return set;
  const char* settings[][2] = {
      // Without a daemon there is no MPI_Comm_spawn, which nothing here uses.
      {"OMPI_MCA_ess_singleton_isolated", "1"},
      // The matching transports (PSM, PSM2, OFI) probe for their hardware, about 0.2 s.
      {"OMPI_MCA_pml", "ob1"},
      {"OMPI_MCA_btl", "self"},
      {"HWLOC_PLUGINS_BLACKLIST", "hwloc_gl,hwloc_opencl,hwloc_pci"},
  };
  for (const auto& setting : settings) {
    if (std::getenv(setting[0]) == nullptr && setenv(setting[0], setting[1], 0) == 0) set.emplace_back(setting[0]);
  }
  return set;
}

}  // namespace

int processRank() {
  if (!mpiRunning()) return 0;
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int processCount() {
  if (!mpiRunning()) return 1;
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

std::string fromFirstProcess(const std::string& text) {
  if (processCount() == 1) return text;
  const CollectivePhase phase("a transfer from process 0");
  unsigned long long length = text.size();
  MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
  std::string shared = text;
  shared.resize(static_cast<std::size_t>(length));
  // In pieces that an int counts.
  for (std::size_t at = 0; at < shared.size();) {
    const int piece = static_cast<int>(std::min<std::size_t>(shared.size() - at, 1u << 30));
    MPI_Bcast(shared.data() + at, piece, MPI_CHAR, 0, MPI_COMM_WORLD);
    at += static_cast<std::size_t>(piece);
  }
  return shared;
}

std::vector<std::string> fromEveryProcess(const std::string& text) {
  if (processCount() == 1) return {text};
  const CollectivePhase phase("a transfer from every process");
  const int size = processCount();
  // Every process learns every length first, so that all of them refuse alike texts whose sum an
  // int does not count (MPI's counts and places are ints).
  const unsigned long long length = text.size();
  std::vector<unsigned long long> lengths(static_cast<std::size_t>(size));
  MPI_Allgather(&length, 1, MPI_UNSIGNED_LONG_LONG, lengths.data(), 1, MPI_UNSIGNED_LONG_LONG, MPI_COMM_WORLD);
  unsigned long long total = 0;
  for (const auto each : lengths) total += each;
  if (total > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
    throw ProcessError("the texts of every process together are too long to gather (" + std::to_string(total) +
                       " bytes)");
  std::vector<int> counts(lengths.size());
  std::vector<int> starts(lengths.size() + 1, 0);
  for (std::size_t p = 0; p < lengths.size(); ++p) {
    counts[p] = static_cast<int>(lengths[p]);
    starts[p + 1] = starts[p] + counts[p];
  }
  std::string all(static_cast<std::size_t>(total), '\0');
  MPI_Allgatherv(text.data(), counts[static_cast<std::size_t>(processRank())], MPI_CHAR, all.data(), counts.data(),
                 starts.data(), MPI_CHAR, MPI_COMM_WORLD);
  std::vector<std::string> texts;
  for (std::size_t p = 0; p < counts.size(); ++p)
    texts.push_back(all.substr(static_cast<std::size_t>(starts[p]), static_cast<std::size_t>(counts[p])));
  return texts;
}

namespace {
// The communicator of the end-of-run barrier, apart from the one every other step uses, so that
// a process waiting at the end never matches a collective step of the others.
MPI_Comm endOfRun = MPI_COMM_NULL;
}  // namespace

void startTogether() {
  if (processCount() > 1 && endOfRun == MPI_COMM_NULL) {
    MPI_Comm_dup(MPI_COMM_WORLD, &endOfRun);
    startWatchdog();
  }
}

void finishTogether(double seconds) {
  if (processCount() == 1 || endOfRun == MPI_COMM_NULL) return;
  MPI_Request request = MPI_REQUEST_NULL;
  std::optional<CollectivePhase> phase(std::in_place, "the end of the run");
  MPI_Ibarrier(endOfRun, &request);
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0) break;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() > seconds) {
      char figure[32];
      std::snprintf(figure, sizeof figure, "%g", seconds);
      const std::string line = "zdxhost: process " + std::to_string(processRank()) + " of " +
                               std::to_string(processCount()) +
                               " ended its script, but not every process had ended its own " + figure +
                               " s later (do all of them run every model command?); stopping every process\n";
      std::cerr << std::flush;
      std::fflush(stderr);
      if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Standard error is gone: the abort below is all that is left to do.
      }
      phase.reset();
      stopWatchdog(true);
      MPI_Abort(MPI_COMM_WORLD, 1);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  phase.reset();
  stopWatchdog();
  MPI_Comm_free(&endOfRun);
}

void stopEveryProcess(int status) {
  if (processCount() == 1) return;
  stopWatchdog(true);
  // One write, so that the line stays whole among the other processes' output.
  const std::string line = "zdxhost: process " + std::to_string(processRank()) + " of " +
                           std::to_string(processCount()) + " failed; stopping every process\n";
  std::cerr << std::flush;
  std::fflush(stderr);
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Standard error is gone: the abort below is all that is left to do.
  }
  MPI_Abort(MPI_COMM_WORLD, status != 0 ? status : 1);
  std::_Exit(status != 0 ? status : 1);
}

void initializePetsc(const std::vector<std::string>& arguments) {
  PetscBool already = PETSC_FALSE;
  PetscInitialized(&already);
  if (already == PETSC_TRUE) return;
  std::vector<std::string> words{"zdxhost"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // PETSc keeps the pointers it is given for the whole run.
  static std::vector<std::string> kept;
  static std::vector<char*> pointers;
  kept = words;
  pointers.clear();
  for (auto& word : kept) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  static int argc = 0;
  static char** argv = nullptr;
  argc = static_cast<int>(kept.size());
  argv = pointers.data();
  const std::vector<std::string> alone = prepareStartAlone();
  // A crash in a script's process is the process's own to report, not PETSc's.
  PetscOptionsSetValue(nullptr, "-no_signal_handler", nullptr);
  const PetscErrorCode code = PetscInitialize(&argc, &argv, nullptr, nullptr);
  for (const auto& name : alone) unsetenv(name.c_str());
  if (code != 0) throw ProcessError("PETSc could not be initialised (error " + std::to_string(code) + ")");
  initializedHere = true;
  // Errors come back as codes and become the engine's own messages; PETSc prints nothing.
  PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
}

void finalizePetsc() {
  if (!initializedHere) return;
  initializedHere = false;
  PetscPopErrorHandler();
  PetscFinalize();
}

bool petscInitialized() {
  PetscBool already = PETSC_FALSE;
  PetscInitialized(&already);
  return already == PETSC_TRUE;
}

namespace {

class MpiProcesses final : public ProcessControl {
 public:
  void start(const std::vector<std::string>& arguments) override {
    initializePetsc(arguments);
    startTogether();
  }
  int rank() const override { return processRank(); }
  int count() const override { return processCount(); }
  std::string fromFirstProcess(const std::string& text) override { return process::fromFirstProcess(text); }
  std::vector<std::string> fromEveryProcess(const std::string& text) override {
    return process::fromEveryProcess(text);
  }
  void finishTogether(double seconds) override { process::finishTogether(seconds); }
  void stopEveryProcess(int status) override { process::stopEveryProcess(status); }
  void finish() override { finalizePetsc(); }
};

}  // namespace

ProcessControl& mpiProcesses() {
  static MpiProcesses processes;
  return processes;
}

}  // namespace zdx::process
