// The modal analysis: K phi = omega^2 M phi over the unknowns that are not imposed, by SLEPc's
// Krylov-Schur solver with shift-and-invert about 0 (the factorisation of K by MUMPS), and the
// helpers that the dynamic analyses share.
#include <petscksp.h>
#include <slepceps.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

#include "host/membrane/Dynamics.h"
#include "host/membrane/Gather.h"
#include "host/membrane/Model.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/System.h"
#include "host/process/Watchdog.h"

namespace zdx::membrane {
namespace {

// True only when startSlepc made the initialising call itself, so that finalizeSlepc leaves alone
// a SLEPc that other code started.
bool slepcStartedHere = false;

constexpr double twoPi = 6.283185307179586476925286766559;

// PETSc objects released when their scope ends.
struct Objects {
  // Each handle is pushed here as soon as it is created, so a throw anywhere later in modes()
  // still releases it.
  std::vector<Mat> matrices;
  std::vector<Vec> vectors;
  std::vector<IS> sets;
  EPS eps = nullptr;
  ~Objects() {
    if (eps) EPSDestroy(&eps);
    for (Vec& v : vectors) VecDestroy(&v);
    for (Mat& m : matrices) MatDestroy(&m);
    for (IS& s : sets) ISDestroy(&s);
  }
};

}  // namespace

// May be called any number of times: once SLEPc runs, it returns at once. SLEPc would start PETSc
// itself if it were not running, so modes() initialises PETSc by its own route first.
void startSlepc() {
  PetscBool started = PETSC_FALSE;
  SlepcInitialized(&started);
  if (started == PETSC_TRUE) return;
  checkPetsc(SlepcInitializeNoArguments(), "starting SLEPc");
  slepcStartedHere = true;
}

// The flag is cleared before the call, so a second call does nothing.
void finalizeSlepc() {
  if (!slepcStartedHere) return;
  slepcStartedHere = false;
  SlepcFinalize();
}

// Collective: every process of the vector's communicator must call it, and each gets a copy of all
// the entries in global order. The scatter is built and destroyed on each call; Gatherer keeps its
// own for repeated use.
std::vector<double> gatherAll(Vec v) {
  VecScatter gather = nullptr;
  Vec whole = nullptr;
  checkPetsc(VecScatterCreateToAll(v, &gather, &whole), "gathering a vector");
  // Holds references to the two handles, so both are destroyed on every way out, a throw from the
  // checks below included.
  struct Release {
    VecScatter& gather;
    Vec& whole;
    ~Release() {
      VecScatterDestroy(&gather);
      VecDestroy(&whole);
    }
  } release{gather, whole};
  checkPetsc(VecScatterBegin(gather, v, whole, INSERT_VALUES, SCATTER_FORWARD), "gathering a vector");
  checkPetsc(VecScatterEnd(gather, v, whole, INSERT_VALUES, SCATTER_FORWARD), "gathering a vector");
  PetscInt size = 0;
  VecGetSize(whole, &size);
  const PetscScalar* values = nullptr;
  checkPetsc(VecGetArrayRead(whole, &values), "reading a vector");
  // The values are copied before the array is given back, since the pointer may not be used after
  // VecRestoreArrayRead.
  std::vector<double> out(values, values + size);
  VecRestoreArrayRead(whole, &values);
  return out;
}

Gatherer::~Gatherer() {
  if (scatter) VecScatterDestroy(&scatter);
  if (whole) VecDestroy(&whole);
}

// Collective, like gatherAll. The scatter and the receiving vector are made from the first `v` and
// then reused, so every later vector must have the same parallel layout as that one.
void Gatherer::gather(Vec v, std::vector<double>& out) {
  if (scatter == nullptr) checkPetsc(VecScatterCreateToAll(v, &scatter, &whole), "gathering a vector");
  checkPetsc(VecScatterBegin(scatter, v, whole, INSERT_VALUES, SCATTER_FORWARD), "gathering a vector");
  checkPetsc(VecScatterEnd(scatter, v, whole, INSERT_VALUES, SCATTER_FORWARD), "gathering a vector");
  PetscInt size = 0;
  VecGetSize(whole, &size);
  const PetscScalar* values = nullptr;
  checkPetsc(VecGetArrayRead(whole, &values), "reading a vector");
  out.assign(values, values + size);
  VecRestoreArrayRead(whole, &values);
}

// Entry `number[i]` is the global number of node i, whose two unknowns lie side by side. With
// number[0] = 3, node 0 takes global[6] and global[7]. `byNode` must be another vector than
// `global`, because entries are overwritten while others are still to be read.
void toNodeOrder(const Distribution& layout, const std::vector<double>& global, std::vector<double>& byNode) {
  byNode.resize(global.size());
  for (std::size_t i = 0; i < layout.number.size(); ++i) {
    const auto at = static_cast<std::size_t>(2 * layout.number[i]);
    byNode[2 * i] = global[at];
    byNode[2 * i + 1] = global[at + 1];
  }
}

namespace {

// The factor of `ksp`'s preconditioner when it is a factorisation by MUMPS, else null.
Mat mumpsFactor(KSP ksp, bool setUp) {
  PC pc = nullptr;
  KSPGetPC(ksp, &pc);
  PCType type = nullptr;
  PCGetType(pc, &type);
  // The types are read back rather than assumed, since the options may have replaced them. The
  // null test comes first because a std::string cannot be made from a null pointer.
  if (type == nullptr || (std::string(type) != PCCHOLESKY && std::string(type) != PCLU)) return nullptr;
  MatSolverType solver = nullptr;
  PCFactorGetMatSolverType(pc, &solver);
  if (solver == nullptr || std::string(solver) != MATSOLVERMUMPS) return nullptr;
  // Creates the factor object before any factorisation, so that its MUMPS controls can be set.
  // checkPivots passes false, as it only reads the results of a factorisation already tried.
  if (setUp) checkPetsc(PCFactorSetUpMatSolverType(pc), "setting up MUMPS");
  Mat F = nullptr;
  PCFactorGetMatrix(pc, &F);
  return F;
}

}  // namespace

// The order matters: the defaults are set first, then the options are read and may replace them,
// and only then is the factor looked up. If the options chose something other than MUMPS, no MUMPS
// control is touched. The operators of `ksp` must be set beforehand, because the factor is made
// from their matrix type.
void chooseMumpsCholesky(KSP ksp) {
  PC pc = nullptr;
  checkPetsc(KSPGetPC(ksp, &pc), "reading the preconditioner");
  checkPetsc(KSPSetType(ksp, KSPPREONLY), "choosing the solver");
  checkPetsc(PCSetType(pc, PCCHOLESKY), "choosing the factorisation");
  checkPetsc(PCFactorSetMatSolverType(pc, MATSOLVERMUMPS), "choosing MUMPS");
  checkPetsc(KSPSetFromOptions(ksp), "reading the solver options");
  Mat F = mumpsFactor(ksp, true);
  if (F == nullptr) return;
  PetscBool given = PETSC_FALSE;
  // Giving this one option, with whatever value, leaves both the null pivot control and its
  // threshold below to the user.
  PetscOptionsHasName(nullptr, nullptr, "-mat_mumps_icntl_24", &given);
  if (given == PETSC_FALSE) {
    // Null pivots below 1e-13 of the norm are counted, as in the static solve.
    checkPetsc(MatMumpsSetIcntl(F, 24, 1), "asking MUMPS for null pivots");
    checkPetsc(MatMumpsSetCntl(F, 3, 1e-13), "setting the null pivot threshold");
  }
  reserveMumpsWorkspace(F);
}

// To be called after a factorisation. INFOG(28) holds the null pivots and INFOG(12) the negative
// ones; for a symmetric factorisation the latter equals the number of negative eigenvalues, so one
// is enough to refuse the matrix. Without a MUMPS factor it checks nothing.
void checkPivots(KSP ksp, const std::string& what) {
  Mat F = mumpsFactor(ksp, false);
  PetscInt nullPivots = 0;
  PetscInt negativePivots = 0;
  if (F != nullptr && MatMumpsGetInfog(F, 28, &nullPivots) == 0 && nullPivots > 0) {
    throw ModelError(what + " is singular: the factorisation (MUMPS) found " + std::to_string(nullPivots) +
                     " null pivots; the model is a mechanism");
  }
  if (F != nullptr && MatMumpsGetInfog(F, 12, &negativePivots) == 0 && negativePivots > 0) {
    throw ModelError(what + " is not positive definite: the factorisation (MUMPS) found " +
                     std::to_string(negativePivots) +
                     " negative pivots; the model is a mechanism or a section's stiffness is not positive");
  }
}

// Collective. A count below 1 is refused while the earlier results still stand; any later refusal
// finds them already cleared. The steps are: assemble K and M, cut out the free unknowns, solve,
// sort, then scale each shape, fix its sign and store it in node order.
std::vector<double> Model::modes(const ModeSettings& settings) {
  if (settings.count < 1) {
    throw ModelError("the mode count must be at least 1, not " + std::to_string(settings.count));
  }
  if (!petscInitialized()) initializePetsc({});
  startSlepc();
  frequencies.clear();
  modeShapes.clear();
  System system;
  distribute();
  numberUnknowns(system);
  const std::size_t n = nodes.size();
  std::size_t freeCount = 0;
  if (spread) {
    // Each process counts the free unknowns of its own nodes.
    unsigned long long mine = 0;
    // Counting only owned nodes matters: a node shared by two processes would otherwise be counted
    // twice.
    for (const int own : layout.ownNodes) {
      for (std::size_t d = 0; d < 2; ++d) mine += imposed[2 * static_cast<std::size_t>(own) + d] ? 0 : 1;
    }
    // Every process gets the same sum, so all of them accept or refuse the mode count together.
    MPI_Allreduce(MPI_IN_PLACE, &mine, 1, MPI_UNSIGNED_LONG_LONG, MPI_SUM, PETSC_COMM_WORLD);
    freeCount = mine;
  } else {
    for (std::size_t i = 0; i < 2 * n; ++i) freeCount += imposed[i] ? 0 : 1;
  }
  // The reduced problem has one eigenpair per free unknown: 3 nodes with 2 unknowns imposed leave
  // 4, so a fifth mode cannot exist.
  if (static_cast<std::size_t>(settings.count) > freeCount) {
    throw ModelError("the mode count " + std::to_string(settings.count) + " is larger than the " +
                     std::to_string(freeCount) + " free unknowns of the model");
  }
  // Null pivots of K are counted, so a stiffness that is singular is refused, not inverted.
  ScopedOptions options("-st_mat_mumps_icntl_24 1 -st_mat_mumps_cntl_3 1e-13 " + settings.options);
  Objects objects;
  assemble(system);
  Mat mass = nullptr;
  assembleMass(system, settings.mass, &mass);
  objects.matrices.push_back(mass);

  // This process's free unknowns, in their global order: the rows of the reduced problem.
  std::vector<PetscInt> freeRows;
  // The row is 2 * number + d: direction 1 of the node numbered 5 is row 11. Position r in this
  // list becomes local row r of the reduced matrices, which the mapping back to nodes relies on.
  for (std::size_t own = 0; own < layout.ownNodes.size(); ++own) {
    const auto node = static_cast<std::size_t>(layout.ownNodes[own]);
    for (std::size_t d = 0; d < 2; ++d) {
      if (!imposed[2 * node + d]) {
        freeRows.push_back(static_cast<PetscInt>(2 * layout.number[node] + static_cast<std::int64_t>(d)));
      }
    }
  }
  IS rows = nullptr;
  checkPetsc(ISCreateGeneral(PETSC_COMM_WORLD, static_cast<PetscInt>(freeRows.size()), freeRows.data(),
                             PETSC_COPY_VALUES, &rows),
             "choosing the free unknowns");
  objects.sets.push_back(rows);
  Mat K = nullptr;
  Mat M = nullptr;
  // Taking the same set for rows and columns drops the imposed unknowns altogether, which holds
  // them at zero in every mode.
  checkPetsc(MatCreateSubMatrix(system.stiffness, rows, rows, MAT_INITIAL_MATRIX, &K), "reducing the stiffness");
  objects.matrices.push_back(K);
  checkPetsc(MatCreateSubMatrix(mass, rows, rows, MAT_INITIAL_MATRIX, &M), "reducing the mass");
  objects.matrices.push_back(M);
  // Cholesky needs the matrix to be known as symmetric. Positive definiteness is not declared,
  // since checkPivots is there to test it.
  checkPetsc(MatSetOption(K, MAT_SYMMETRIC, PETSC_TRUE), "setting a matrix option");
  checkPetsc(MatSetOption(M, MAT_SYMMETRIC, PETSC_TRUE), "setting a matrix option");

  EPS eps = nullptr;
  checkPetsc(EPSCreate(PETSC_COMM_WORLD, &eps), "creating the eigensolver");
  objects.eps = eps;
  checkPetsc(EPSSetOperators(eps, K, M), "setting the eigenproblem");
  // A generalised symmetric problem with a positive definite M: the eigenvalues are real and the
  // vectors M-orthogonal.
  checkPetsc(EPSSetProblemType(eps, EPS_GHEP), "setting the problem type");
  checkPetsc(EPSSetType(eps, EPSKRYLOVSCHUR), "choosing the eigensolver");
  checkPetsc(EPSSetDimensions(eps, settings.count, PETSC_DEFAULT, PETSC_DEFAULT), "setting the mode count");
  // With the target 0 these are the eigenvalues nearest zero, hence the lowest frequencies.
  // Shift-and-invert works on 1 / lambda, so lambda = 4 and 100 become 0.25 and 0.01, and the
  // wanted ones are the largest, which a Krylov method finds first.
  checkPetsc(EPSSetWhichEigenpairs(eps, EPS_TARGET_MAGNITUDE), "choosing the wanted eigenvalues");
  checkPetsc(EPSSetTarget(eps, 0.0), "setting the shift");
  checkPetsc(EPSSetTolerances(eps, 1e-12, PETSC_DEFAULT), "setting the tolerance");
  ST st = nullptr;
  checkPetsc(EPSGetST(eps, &st), "reading the spectral transformation");
  checkPetsc(STSetType(st, STSINVERT), "choosing shift-and-invert");
  KSP ksp = nullptr;
  checkPetsc(STGetKSP(st, &ksp), "reading the inner solver");
  // One application of the factor is the whole inner solve. The null pivot controls reach this
  // solver through the options text above, by its prefix "st_".
  checkPetsc(KSPSetType(ksp, KSPPREONLY), "choosing the inner solver");
  PC pc = nullptr;
  checkPetsc(KSPGetPC(ksp, &pc), "reading the inner preconditioner");
  checkPetsc(PCSetType(pc, PCCHOLESKY), "choosing the factorisation");
  checkPetsc(PCFactorSetMatSolverType(pc, MATSOLVERMUMPS), "choosing MUMPS");
  // Read after the defaults above, so that options can replace them.
  checkPetsc(EPSSetFromOptions(eps), "reading the eigensolver options");
  // Setting up factorises K. The error code is held back until checkPivots has run, so that a
  // singular stiffness is reported as a fault of the model rather than as a general PETSc error.
  const PetscErrorCode setUp = EPSSetUp(eps);
  checkPivots(ksp, "the stiffness matrix");
  checkPetsc(setUp, "setting up the eigensolver");
  checkPetsc(EPSSolve(eps), "solving the eigenproblem");
  PetscInt converged = 0;
  EPSGetConverged(eps, &converged);
  // The solver may converge more modes than were asked for; the surplus is sorted with the rest
  // and then left out.
  if (converged < settings.count) {
    EPSConvergedReason reason = EPS_CONVERGED_ITERATING;
    EPSGetConvergedReason(eps, &reason);
    throw ModelError("the eigensolver found " + std::to_string(converged) + " of the " +
                     std::to_string(settings.count) + " modes (" + EPSConvergedReasons[reason] + ")");
  }

  // The free unknowns in the reduced problem's order (processes in rank order, each its rows
  // ascending), as unknowns in node order.
  // A divided model keeps each shape where it lives: this process's rows of the reduced problem
  // are its own free unknowns (freeRows), and the nodes it shares take their owners' values.
  std::vector<std::size_t> reducedToNode;
  // This loop must visit the unknowns exactly as the one that filled freeRows, because entry r
  // here names the unknown held in local row r.
  if (spread) {
    for (const int own : layout.ownNodes) {
      for (std::size_t d = 0; d < 2; ++d) {
        if (!imposed[2 * static_cast<std::size_t>(own) + d])
          reducedToNode.push_back(2 * static_cast<std::size_t>(own) + d);
      }
    }
  } else {
    // The inverse of layout.number: number = {2, 0, 1} gives nodeAt = {1, 2, 0}. With nothing
    // imposed, reducedToNode is then {2, 3, 4, 5, 0, 1}, the order in which gatherAll returns the
    // reduced vector.
    std::vector<std::size_t> nodeAt(n);
    for (std::size_t i = 0; i < n; ++i) nodeAt[static_cast<std::size_t>(layout.number[i])] = i;
    reducedToNode.reserve(freeCount);
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t d = 0; d < 2; ++d) {
        if (!imposed[2 * nodeAt[g] + d]) reducedToNode.push_back(2 * nodeAt[g] + d);
      }
    }
  }

  Vec x = nullptr;
  Vec Mx = nullptr;
  checkPetsc(MatCreateVecs(K, &x, &Mx), "creating the mode vectors");
  objects.vectors.push_back(x);
  objects.vectors.push_back(Mx);
  // The index is the solver's own position of the pair, still needed to fetch its vector once the
  // list is sorted.
  struct Found {
    double lambda;
    PetscInt index;
  };
  std::vector<Found> found;
  for (PetscInt i = 0; i < converged; ++i) {
    PetscScalar lambda = 0;
    checkPetsc(EPSGetEigenvalue(eps, i, &lambda, nullptr), "reading an eigenvalue");
    found.push_back({lambda, i});
  }
  // The solver ranks by distance from the target, so a negative eigenvalue could stand among the
  // others; sorted by value it comes first and is refused below.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.lambda < b.lambda; });
  for (int k = 0; k < settings.count; ++k) {
    const Found& mode = found[static_cast<std::size_t>(k)];
    // Written as a negated comparison so that NaN is refused too.
    if (!(mode.lambda > 0) || !std::isfinite(mode.lambda)) {
      throw ModelError("mode " + std::to_string(k + 1) + " has the eigenvalue " + std::to_string(mode.lambda) +
                       ": the stiffness or the mass is not positive definite");
    }
    checkPetsc(EPSGetEigenvector(eps, mode.index, x, nullptr), "reading a mode shape");
    // Mass-normalised: phi.M phi = 1.
    checkPetsc(MatMult(M, x, Mx), "normalising a mode shape");
    PetscScalar modal = 0;
    checkPetsc(VecDot(x, Mx, &modal), "normalising a mode shape");
    // Imposed unknowns are in no row of the reduced problem and keep this zero.
    std::vector<double> shape(2 * n, 0.0);
    // If phi.M phi is 4, the scale is 0.5 and the scaled shape gives 0.25 * 4 = 1.
    const double scale = 1 / std::sqrt(modal);
    if (spread) {
      const PetscScalar* reduced = nullptr;
      checkPetsc(VecGetArrayRead(x, &reduced), "reading a mode shape");
      for (std::size_t r = 0; r < reducedToNode.size(); ++r) shape[reducedToNode[r]] = reduced[r] * scale;
      VecRestoreArrayRead(x, &reduced);
      // Must come before the change of sign, so that the copies of shared nodes are flipped with
      // their owners' values. largestNegative gives every process the same answer, so the parts of
      // a shape never differ in sign.
      shareFromOwners(shape, 2);
      if (largestNegative(shape)) {
        for (double& value : shape) value = -value;
      }
    } else {
      const std::vector<double> reduced = gatherAll(x);
      for (std::size_t r = 0; r < reduced.size(); ++r) shape[reducedToNode[r]] = reduced[r] * scale;
      // The sign is the one that makes the largest component positive (the first of the largest,
      // in node order), so that every process count gives the same shape.
      std::size_t largest = 0;
      for (std::size_t i = 1; i < shape.size(); ++i) {
        // The strict comparison keeps the first of several equal components.
        if (std::fabs(shape[i]) > std::fabs(shape[largest])) largest = i;
      }
      if (shape[largest] < 0) {
        for (double& value : shape) value = -value;
      }
    }
    // The eigenvalue is omega squared: lambda = 39.478 gives omega = 6.283 and a frequency of 1.
    frequencies.push_back(std::sqrt(mode.lambda) / twoPi);
    modeShapes.push_back(std::move(shape));
  }
  return frequencies;
}

// Collective. Each process offers its best component as three numbers, and all apply the same rule
// to the gathered list, so they agree without a further message.
bool Model::largestNegative(const std::vector<double>& shape) const {
  // This process's largest component of its own nodes (the first in the order of the node tags,
  // then x before y, among equal ones), then the largest of the processes'. A mesh made on an
  // empty model numbers its nodes in the order of their tags, so this is the rule of a whole model.
  double best[3] = {-1, 0, 0};  // magnitude, key (2 tag + direction), sign
  for (const int own : layout.ownNodes) {
    const auto i = static_cast<std::size_t>(own);
    for (std::size_t d = 0; d < 2; ++d) {
      const double magnitude = std::fabs(shape[2 * i + d]);
      const double key = 2.0 * nodes[i].tag + static_cast<double>(d);
      // A tie goes to the lower key: tag 7 in y has the key 15 and loses to tag 7 in x with 14. A
      // process that owns no nodes offers the magnitude -1 and cannot win against a real
      // component.
      if (magnitude > best[0] || (magnitude == best[0] && key < best[1])) {
        best[0] = magnitude;
        best[1] = key;
        best[2] = shape[2 * i + d] < 0 ? -1 : 1;
      }
    }
  }
  const auto size = static_cast<std::size_t>(processCount());
  std::vector<double> all(3 * size);
  MPI_Allgather(best, 3, MPI_DOUBLE, all.data(), 3, MPI_DOUBLE, PETSC_COMM_WORLD);
  std::size_t chosen = 0;
  for (std::size_t p = 1; p < size; ++p) {
    const double* other = all.data() + 3 * p;
    const double* mine = all.data() + 3 * chosen;
    if (other[0] > mine[0] || (other[0] == mine[0] && other[1] < mine[1])) chosen = p;
  }
  return all[3 * chosen + 2] < 0;
}

// Modes count from 1. The reference is to the stored shape, which in a divided model holds only
// the values of this process's nodes.
const std::vector<double>& Model::modeShapeHere(int mode) const {
  if (modeShapes.empty())
    throw ModelError("there are no modes of the model as it is now; run \"model modes\" first");
  if (mode < 1 || mode > static_cast<int>(modeShapes.size())) {
    throw ModelError("there are modes 1 to " + std::to_string(modeShapes.size()) + ", not " +
                     std::to_string(mode));
  }
  return modeShapes[static_cast<std::size_t>(mode - 1)];
}

// Collective when the model is divided. The reference is then to gatheredShape, which the next
// call overwrites, whatever mode it asks for.
const std::vector<double>& Model::modeShapeValues(int mode) const {
  const std::vector<double>& shape = modeShapeHere(mode);
  if (!spread) return shape;
  // The list of a divided model, gathered as the list alone when asked: every node's pair in the
  // order of the node tags (that of nodeTags()).
  const process::CollectivePhase phase("a list of the processes");
  std::vector<double> mine;
  mine.reserve(3 * layout.ownNodes.size());
  for (const int own : layout.ownNodes) {
    const auto i = static_cast<std::size_t>(own);
    mine.insert(mine.end(), {static_cast<double>(nodes[i].tag), shape[2 * i], shape[2 * i + 1]});
  }
  const int size = processCount();
  int count = static_cast<int>(mine.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size) + 1, 0);
  MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, PETSC_COMM_WORLD);
  // Running sums with the total at the end: counts of 6 and 3 give starts of 0, 6 and 9.
  for (std::size_t p = 0; p < static_cast<std::size_t>(size); ++p) starts[p + 1] = starts[p] + counts[p];
  std::vector<double> all(static_cast<std::size_t>(starts.back()));
  MPI_Allgatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), starts.data(), MPI_DOUBLE,
                 PETSC_COMM_WORLD);
  mine = {};
  std::vector<std::size_t> order(all.size() / 3);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts the positions of the triples by tag and leaves the triples in place. Each node is sent
  // by its owner alone, so no tag occurs twice.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return all[3 * a] < all[3 * b]; });
  gatheredShape.resize(2 * order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    gatheredShape[2 * k] = all[3 * order[k] + 1];
    gatheredShape[2 * k + 1] = all[3 * order[k] + 2];
  }
  return gatheredShape;
}

std::array<double, 2> Model::modeShape(int mode, int nodeTag) const {
  const std::vector<double>& shape = modeShapeHere(mode);
  if (spread) {
    // Answered by the node's owner, as the static queries are.
    const int i = ownedNode(nodeTag);
    const auto v = answer(
        i >= 0,
        [&] {
          const auto at = static_cast<std::size_t>(2 * i);
          return std::vector<double>{shape[at], shape[at + 1]};
        },
        "no node with tag " + std::to_string(nodeTag));
    return {v[0], v[1]};
  }
  // Here every process holds the whole shape, so no owner has to answer.
  const auto at = static_cast<std::size_t>(nodeIndex(nodeTag));
  return {shape[2 * at], shape[2 * at + 1]};
}

}  // namespace zdx::membrane
