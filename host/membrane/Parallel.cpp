/*
 * Turns a failure on any process into the same ModelError on all, so none is left waiting in a
 * later collective call.
 */
#include "host/membrane/Parallel.h"

#include <mpi.h>

#include <vector>

#include "host/membrane/Model.h"
#include "host/process/Watchdog.h"

namespace zdx::membrane {

// Every process must call this, passing an empty string if it succeeded.
void agree(const std::string& failure) {
  const int size = processCount();
  if (size == 1) {
    if (!failure.empty()) throw ModelError(failure);
    return;
  }
  const int rank = processRank();
  const process::CollectivePhase phase("an agreement of the processes");
  // The lowest rank that failed, or size when none did.
  int mine = failure.empty() ? size : rank;
  int first = size;
  // Of 4 processes, failures on 1 and 3 give min(4, 1, 4, 3) = 1.
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (first == size) return;
  int length = rank == first ? static_cast<int>(failure.size()) : 0;
  MPI_Bcast(&length, 1, MPI_INT, first, MPI_COMM_WORLD);
  std::vector<char> text(failure.begin(), failure.end());
  // Other ranks' own text is cut or padded to the broadcast length, then overwritten.
  text.resize(static_cast<std::size_t>(length));
  MPI_Bcast(text.data(), length, MPI_CHAR, first, MPI_COMM_WORLD);
  throw ModelError("process " + std::to_string(first) + " of " + std::to_string(size) + ": " +
                   std::string(text.begin(), text.end()));
}

}  // namespace zdx::membrane
