// How the model's steps agree across the processes of a run under mpirun (the processes
// themselves, MPI's and PETSc's start and end, are host/process's).
//
// Every process runs the whole script. A mesh made on an empty model is divided (Plex.cpp): each
// process holds its own elements and the nodes they touch, and a query of one node or element is
// answered by its owner and shared, a step every process takes. Any other model is held whole by
// every process, and only its section copies, element evaluations and matrix rows are divided
// (Distribution.h). A step that only some processes can get wrong (making
// their section copies, evaluating their elements, writing a file) is followed by `agree`, so that
// every process leaves it with the same outcome before the next collective PETSc call.
#pragma once

#include <exception>
#include <string>

#include "host/process/Processes.h"

namespace zdx::membrane {

using process::fromFirstProcess;
using process::processCount;
using process::processRank;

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

}  // namespace zdx::membrane
