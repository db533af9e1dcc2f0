// The processes of a run under mpirun: which one this is, how many there are, and how a failure
// of one process becomes the failure of all of them instead of a hang.
//
// Every process runs the whole script and holds the whole model description (nodes, elements,
// supports, loads); the section copies, the element evaluations and the matrix rows are divided
// among the processes (Distribution.h). A step that only some processes can get wrong (making
// their section copies, evaluating their elements, writing a file) is followed by `agree`, so that
// every process leaves it with the same outcome before the next collective PETSc call.
#pragma once

#include <exception>
#include <string>

namespace zdx::membrane {

// True when this program was started by mpirun (or another MPI launcher) rather than by hand.
bool launchedByMpi();
// This process's rank in the run and the number of processes: 0 and 1 until PETSc (and with it
// MPI) is initialised.
int processRank();
int processCount();

// Collective. When `failure` is not empty on any process, throws ModelError on every process with
// the message of the lowest-ranked process that failed, naming it when there are several
// processes ("process 2 of 4: ..."); the message is exactly `failure` on one process.
void agree(const std::string& failure);

// Runs `step` on every process and agrees on its outcome (see agree).
template <class Step>
void together(Step&& step) {
  std::string failure;
  try {
    step();
  } catch (const std::exception& caught) {
    failure = caught.what();
    if (failure.empty()) failure = "failed";
  } catch (...) {
    failure = "failed";
  }
  agree(failure);
}

// Runs `step` on process 0 alone (output that is written once) and agrees on its outcome.
template <class Step>
void onFirstProcess(Step&& step) {
  together([&step] {
    if (processRank() == 0) step();
  });
}

// Collective: process 0's `text`, on every process.
std::string fromFirstProcess(const std::string& text);

// Collective, called by every process once MPI has started: prepares finishTogether.
void startTogether();
// Waits for every process to end its script too. When they have not all done so within
// `seconds` (the others wait for a collective step that this process will never take, or are
// stuck), stops every process, naming this one and why. Does nothing on one process.
void finishTogether(double seconds);

// Ends every process of the run at once with `status` after a failure on this one, naming it on
// standard error; does nothing on one process. Never returns when it stops the run.
void stopEveryProcess(int status);

}  // namespace zdx::membrane
