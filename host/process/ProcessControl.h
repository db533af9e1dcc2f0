// What the program asks of the processes of a run, with no MPI in it: whether it was started by an
// MPI launcher, and, through ProcessControl, which process this is, what process 0 hands to the
// others and how the run starts, ends and stops. The front ends see only this header; the MPI
// implementation (Processes.h) is in the analysis library, loaded when a run needs it.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace zdx::process {

// True when this program was started by mpirun (or another MPI launcher) rather than by hand: the
// launchers set one of these in every process. Needs no MPI.
inline bool launchedByMpi() {
  // Open MPI, PMIx-based launchers and MPICH's Hydra each set one of these in every process.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

// The processes of a run. Operations marked collective are called by every process alike.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Starts MPI (through PETSc, with these command-line words after the program name, so that
  // PETSc's options given there reach every solve) and prepares finishTogether. Collective.
  virtual void start(const std::vector<std::string>& arguments) = 0;
  // This process's rank and the number of processes: 0 and 1 until MPI has started.
  virtual int rank() const = 0;
  virtual int count() const = 0;
  // Collective: process 0's `text`, on every process.
  virtual std::string fromFirstProcess(const std::string& text) = 0;
  // Collective: every process's `text`, in the order of the ranks, on every process.
  virtual std::vector<std::string> fromEveryProcess(const std::string& text) = 0;
  // Waits for every process to end its script too; when they have not all done so within
  // `seconds`, stops every process, naming this one and why. Does nothing on one process.
  virtual void finishTogether(double seconds) = 0;
  // Ends every process at once with `status` after a failure on this one, naming it on standard
  // error; does nothing on one process. Never returns when it stops the run.
  virtual void stopEveryProcess(int status) = 0;
  // Ends PETSc and MPI if this process started them; every PETSc object must be gone by then.
  virtual void finish() = 0;
};

// A run of one process, started by hand: nothing to start, hand over or stop.
class SingleProcess final : public ProcessControl {
 public:
  void start(const std::vector<std::string>&) override {}
  int rank() const override { return 0; }
  int count() const override { return 1; }
  std::string fromFirstProcess(const std::string& text) override { return text; }
  std::vector<std::string> fromEveryProcess(const std::string& text) override { return {text}; }
  void finishTogether(double) override {}
  void stopEveryProcess(int) override {}
  void finish() override {}
};

}  // namespace zdx::process
