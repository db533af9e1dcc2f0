// The processes of a run under mpirun, on MPI and PETSc: which one this is, how many there are,
// what process 0 hands to the others, the start and end of MPI and PETSc, and how a failure of
// one process becomes the end of all of them instead of a hang. Used by the analysis engines and,
// through ProcessControl (mpiProcesses), by the program's main.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/process/ProcessControl.h"

namespace zdx::process {

// A failure to start PETSc (and MPI with it).
class ProcessError : public std::runtime_error {
 public:
  explicit ProcessError(const std::string& message) : std::runtime_error(message) {}
};

// This process's rank in the run and the number of processes: 0 and 1 until PETSc (and with it
// MPI) is initialised.
int processRank();
int processCount();

// Collective: process 0's `text`, on every process.
std::string fromFirstProcess(const std::string& text);
// Collective: every process's `text`, in the order of the ranks, on every process.
std::vector<std::string> fromEveryProcess(const std::string& text);

// Initialises PETSc (and MPI, when nothing else has) once for the process, with these
// command-line words after the program name, so that PETSc's options given there reach every
// solve. Later calls do nothing. Errors of PETSc are returned to the engine, not printed.
void initializePetsc(const std::vector<std::string>& arguments);
// Finalises PETSc if this process initialised it; every PETSc object must be gone by then.
void finalizePetsc();
bool petscInitialized();

// Collective, called by every process once MPI has started: prepares finishTogether.
void startTogether();
// Waits for every process to end its script too. When they have not all done so within
// `seconds` (the others wait for a collective step that this process will never take, or are
// stuck), stops every process, naming this one and why. Does nothing on one process.
void finishTogether(double seconds);

// Ends every process of the run at once with `status` after a failure on this one, naming it on
// standard error; does nothing on one process. Never returns when it stops the run.
void stopEveryProcess(int status);

// The functions above as the program's ProcessControl; one for the process.
ProcessControl& mpiProcesses();

}  // namespace zdx::process
