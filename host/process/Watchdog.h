// Bounds every wait of one process on the others under mpirun, inside PETSc's and MPI's own calls
// too: a process that is stopped (SIGSTOP) or otherwise silent cannot hang the rest of the run.
//
// Every process runs a watchdog thread that beats (writes the time) into a file of its own in
// /dev/shm about four times a second. Each collective phase (a model solve, an agreement, any
// step that waits on the other processes) is marked with a CollectivePhase. While a process is
// in one and another process of the run has not beaten for ZDX_MPI_WAIT_SECONDS, the watchdog
// names that process on standard error, ends it (it cannot answer), and aborts the run, so that
// every process ends within that bound plus about a second. A long but live solve never trips
// it: only silence does. The beats are files of this machine, so a silent process is named when
// every process runs here (as under mpirun on one machine).
#pragma once

namespace zdx::process {

// Collective, once MPI has started (several processes): starts this process's watchdog, which
// allows ZDX_MPI_WAIT_SECONDS of silence (600 when not set). Does nothing on one process.
void startWatchdog();
// Stops the watchdog and removes its beat file (at the end of the run), or every process's beat
// file when this process is about to abort the run (which ends the others without their own).
void stopWatchdog(bool forEveryProcess = false);

// Marks the time from construction to destruction as spent waiting for the other processes.
// Nested phases count as one.
class CollectivePhase {
 public:
  explicit CollectivePhase(const char* name);
  ~CollectivePhase();
  CollectivePhase(const CollectivePhase&) = delete;
  CollectivePhase& operator=(const CollectivePhase&) = delete;
};

}  // namespace zdx::process
