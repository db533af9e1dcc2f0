#include "host/membrane/Parallel.h"

#include <mpi.h>
#include <petscsys.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "host/membrane/Model.h"

namespace zdx::membrane {
namespace {

bool mpiRunning() {
  int initialized = 0;
  int finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  return initialized != 0 && finalized == 0;
}

}  // namespace

bool launchedByMpi() {
  // Open MPI, PMIx-based launchers and MPICH's Hydra each set one of these in every process.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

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

void agree(const std::string& failure) {
  const int size = processCount();
  if (size == 1) {
    if (!failure.empty()) throw ModelError(failure);
    return;
  }
  const int rank = processRank();
  // The lowest rank that failed, or size when none did.
  int mine = failure.empty() ? size : rank;
  int first = size;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (first == size) return;
  int length = rank == first ? static_cast<int>(failure.size()) : 0;
  MPI_Bcast(&length, 1, MPI_INT, first, MPI_COMM_WORLD);
  std::vector<char> text(failure.begin(), failure.end());
  text.resize(static_cast<std::size_t>(length));
  MPI_Bcast(text.data(), length, MPI_CHAR, first, MPI_COMM_WORLD);
  throw ModelError("process " + std::to_string(first) + " of " + std::to_string(size) + ": " +
                   std::string(text.begin(), text.end()));
}

std::string fromFirstProcess(const std::string& text) {
  if (processCount() == 1) return text;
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

namespace {
// The communicator of the end-of-run barrier, apart from the one every other step uses, so that
// a process waiting at the end never matches a collective step of the others.
MPI_Comm endOfRun = MPI_COMM_NULL;
}  // namespace

void startTogether() {
  if (processCount() > 1 && endOfRun == MPI_COMM_NULL) MPI_Comm_dup(MPI_COMM_WORLD, &endOfRun);
}

void finishTogether(double seconds) {
  if (processCount() == 1 || endOfRun == MPI_COMM_NULL) return;
  MPI_Request request = MPI_REQUEST_NULL;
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
                               std::to_string(processCount()) + " ended its script, but not every process had ended its own " +
                               figure + " s later (do all of them run every model command?); stopping every process\n";
      std::cerr << std::flush;
      std::fflush(stderr);
      if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Standard error is gone: the abort below is all that is left to do.
      }
      MPI_Abort(MPI_COMM_WORLD, 1);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  MPI_Comm_free(&endOfRun);
}

void stopEveryProcess(int status) {
  if (processCount() == 1) return;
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

}  // namespace zdx::membrane
