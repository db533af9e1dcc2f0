// The PETSc objects a solve passes from phase to phase.
#pragma once

#include <petscksp.h>

#include <string>
#include <vector>

#include "host/membrane/Model.h"
#include "host/process/Processes.h"

namespace zdx::membrane {

using process::finalizePetsc;
using process::initializePetsc;
using process::petscInitialized;
// SLEPc starts at the first modal analysis, on the PETSc already running, and is finalised before
// PETSc by the analysis library's finish (it does nothing when SLEPc never started).
void startSlepc();
void finalizeSlepc();

// Gives a MUMPS factorisation twice the workspace it estimates (unless -mat_mumps_icntl_14 says
// otherwise): pivots delayed by the null-pivot detection can outgrow its own estimate, which then
// fails as FACTOR_OUTMEMORY on some partitions of a few thousand nodes on 4 processes.
void reserveMumpsWorkspace(Mat factor);

// Throws ModelError naming `what` and PETSc's own reason when `code` is an error.
void checkPetsc(PetscErrorCode code, const char* what);

// Options given to one analysis (PETSc's and SLEPc's), set for its length and put back afterwards.
class ScopedOptions {
 public:
  explicit ScopedOptions(const std::string& text);
  ~ScopedOptions();
  ScopedOptions(const ScopedOptions&) = delete;
  ScopedOptions& operator=(const ScopedOptions&) = delete;

 private:
  struct Saved {
    std::string name;
    bool wasSet;
    std::string value;
  };
  std::vector<Saved> saved;
};

struct Model::System {
  System() = default;
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // Per row of this process (its unknowns in their global order): the nonzeros in the columns
  // of its own unknowns, and in the others'.
  std::vector<PetscInt> rowNonzeros;
  std::vector<PetscInt> rowOffProcess;
  std::vector<PetscInt> imposedRows;  // this process's unknowns with a given value (global rows)
  std::vector<double> imposedValues;  // their values
  Mat stiffness = nullptr;
  Vec load = nullptr;
  Vec solution = nullptr;
  double diagonalScale = 1;  // the diagonal put in the rows of imposed unknowns
};

}  // namespace zdx::membrane
