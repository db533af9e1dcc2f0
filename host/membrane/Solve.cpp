// The phases of a linear static solve: numbering and preallocation, assembly into a PETSc
// matrix, the PETSc solve, and the recovery of displacements, resultants and reactions.
#include <petscksp.h>
#include <petscmat.h>
#include <sys/resource.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <sstream>

#include "host/membrane/Element.h"
#include "host/membrane/Insertion.h"
#include "host/membrane/Model.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/System.h"

namespace zdx::membrane {
namespace {

// Unless a method is asked for, a model with fewer nodes than this is factorised, on any number
// of processes, and a larger one is solved by multigrid. On one core the two cost the same near
// 5 000 nodes; at 10^4 nodes multigrid (to 1e-13) takes a third of the factorisation's time, at
// 2 x 10^5 elements a quarter and 0.6 of its memory, and at 10^6 the factorisation needs about
// 5 GB (10^4 quadrilaterals have 10 201 nodes).
constexpr std::size_t directBelowNodes = 10000;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Finds the representative of a node's connected part.
int findRoot(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    i = parent[static_cast<std::size_t>(i)];
  }
  return i;
}

}  // namespace

ScopedOptions::ScopedOptions(const std::string& text) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1])) &&
        word[1] != '.') {
      PetscBool set = PETSC_FALSE;
      const char* value = nullptr;
      PetscOptionsFindPair(nullptr, nullptr, word.c_str(), &value, &set);
      saved.push_back({word, set == PETSC_TRUE, value ? value : ""});
    }
  }
  checkPetsc(PetscOptionsInsertString(nullptr, text.c_str()), "reading the PETSc options");
}

ScopedOptions::~ScopedOptions() {
  for (const auto& option : saved) {
    PetscOptionsClearValue(nullptr, option.name.c_str());
    if (option.wasSet) {
      PetscOptionsSetValue(nullptr, option.name.c_str(), option.value.empty() ? nullptr : option.value.c_str());
    }
  }
}

void reserveMumpsWorkspace(Mat factor) {
  PetscBool given = PETSC_FALSE;
  PetscOptionsHasName(nullptr, nullptr, "-mat_mumps_icntl_14", &given);
  if (given == PETSC_FALSE) checkPetsc(MatMumpsSetIcntl(factor, 14, 100), "setting the factorisation's workspace");
}

void checkPetsc(PetscErrorCode code, const char* what) {
  if (code == 0) return;
  const char* text = nullptr;
  PetscErrorMessage(code, &text, nullptr);
  throw ModelError(std::string(what) + " failed in PETSc: " + (text ? text : "error " + std::to_string(code)));
}

Model::System::~System() {
  if (solution) VecDestroy(&solution);
  if (load) VecDestroy(&load);
  if (stiffness) MatDestroy(&stiffness);
}

void Model::numberUnknowns(System& system) {
  if (elementCount() == 0) throw ModelError("the model has no elements");
  distribute();
  if (spread) {
    numberDivided(system);
    return;
  }
  const std::size_t n = nodes.size();
  // Which elements meet at each node (compressed rows).
  std::vector<int> start(n + 1, 0);
  for (const auto& element : elements) {
    for (int a = 0; a < nodesOf(element.shape); ++a)
      ++start[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)]) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (start[i + 1] == 0) {
      throw ModelError("node " + std::to_string(nodes[i].tag) + " belongs to no element");
    }
    start[i + 1] += start[i];
  }
  std::vector<int> meeting(static_cast<std::size_t>(start[n]));
  {
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const auto& element = elements[e];
      for (int a = 0; a < nodesOf(element.shape); ++a) {
        meeting[static_cast<std::size_t>(
            fill[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)])]++)] = static_cast<int>(e);
      }
    }
  }
  // Row lengths of this process's rows: two unknowns for every distinct neighbour, the node
  // itself included, counted apart for the neighbours of this process and of the others.
  system.rowNonzeros.assign(2 * layout.ownNodes.size(), 0);
  system.rowOffProcess.assign(2 * layout.ownNodes.size(), 0);
  std::vector<int> seenBy(n, -1);
  for (std::size_t own = 0; own < layout.ownNodes.size(); ++own) {
    const auto i = static_cast<std::size_t>(layout.ownNodes[own]);
    int neighbours = 0;
    int elsewhere = 0;
    for (int k = start[i]; k < start[i + 1]; ++k) {
      const auto& element = elements[static_cast<std::size_t>(meeting[static_cast<std::size_t>(k)])];
      for (int a = 0; a < nodesOf(element.shape); ++a) {
        const int other = element.nodes[static_cast<std::size_t>(a)];
        if (seenBy[static_cast<std::size_t>(other)] != static_cast<int>(i)) {
          seenBy[static_cast<std::size_t>(other)] = static_cast<int>(i);
          ++(layout.nodeOwner[static_cast<std::size_t>(other)] == layout.rank ? neighbours : elsewhere);
        }
      }
    }
    system.rowNonzeros[2 * own] = 2 * neighbours;
    system.rowNonzeros[2 * own + 1] = 2 * neighbours;
    system.rowOffProcess[2 * own] = 2 * elsewhere;
    system.rowOffProcess[2 * own + 1] = 2 * elsewhere;
  }

  // Each connected part must be held against its three rigid-body motions by the imposed
  // displacements: the motions restricted to the imposed unknowns must be independent.
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& element : elements) {
    const int first = findRoot(parent, element.nodes[0]);
    for (int a = 1; a < nodesOf(element.shape); ++a) {
      const int other = findRoot(parent, element.nodes[static_cast<std::size_t>(a)]);
      if (other != first) parent[static_cast<std::size_t>(other)] = first;
    }
  }
  struct Part {
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
    double gram[3][3] = {};
    int firstNode = -1;
  };
  std::vector<int> partOf(n, -1);
  std::vector<Part> parts;
  for (std::size_t i = 0; i < n; ++i) {
    const int root = findRoot(parent, static_cast<int>(i));
    if (partOf[static_cast<std::size_t>(root)] < 0) {
      partOf[static_cast<std::size_t>(root)] = static_cast<int>(parts.size());
      parts.emplace_back();
      parts.back().firstNode = static_cast<int>(i);
    }
    Part& part = parts[static_cast<std::size_t>(partOf[static_cast<std::size_t>(root)])];
    part.xmin = std::min(part.xmin, nodes[i].x);
    part.xmax = std::max(part.xmax, nodes[i].x);
    part.ymin = std::min(part.ymin, nodes[i].y);
    part.ymax = std::max(part.ymax, nodes[i].y);
  }
  system.imposedRows.clear();
  system.imposedValues.clear();
  for (std::size_t i = 0; i < n; ++i) {
    Part& part =
        parts[static_cast<std::size_t>(partOf[static_cast<std::size_t>(findRoot(parent, static_cast<int>(i)))])];
    const double size = std::max({part.xmax - part.xmin, part.ymax - part.ymin, 1e-300});
    const double x = (nodes[i].x - 0.5 * (part.xmin + part.xmax)) / size;
    const double y = (nodes[i].y - 0.5 * (part.ymin + part.ymax)) / size;
    for (int d = 0; d < 2; ++d) {
      if (!imposed[2 * i + static_cast<std::size_t>(d)]) continue;
      if (layout.nodeOwner[i] == layout.rank) {
        system.imposedRows.push_back(static_cast<PetscInt>(2 * layout.number[i]) + d);
        system.imposedValues.push_back(imposedValue[2 * i + static_cast<std::size_t>(d)] * factor);
      }
      const double row[3] = {d == 0 ? 1.0 : 0.0, d == 1 ? 1.0 : 0.0, d == 0 ? -y : x};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) part.gram[r][c] += row[r] * row[c];
      }
    }
  }
  for (const Part& part : parts) {
    const auto& g = part.gram;
    const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                       g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                       g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
    const double trace = g[0][0] + g[1][1] + g[2][2];
    if (!(det > 1e-12 * trace * trace * trace)) {
      std::string free;
      if (g[0][0] == 0)
        free = "it can move in x";
      else if (g[1][1] == 0)
        free = "it can move in y";
      else
        free = "it can turn in its plane";
      throw ModelError("the model is not held against rigid-body motion: the part that holds node " +
                       std::to_string(nodes[static_cast<std::size_t>(part.firstNode)].tag) + " is free (" + free +
                       "); fix or impose more displacements");
    }
  }
}

void Model::assemble(System& system) {
  // Global sizes, and this process's rows: the unknowns of its nodes, one contiguous range.
  const auto count = static_cast<PetscInt>(unknownCount());
  const auto local = static_cast<PetscInt>(2 * layout.ownNodes.size());
  // The pattern from every element with a node of this process (entries in other processes'
  // rows travel at the assembly), preallocated as counted; then this process's elements only.
  const auto rowsOf = [this](const ElementData& element, PetscInt* rows) {
    const int n = nodesOf(element.shape);
    for (int a = 0; a < n; ++a) {
      const auto number = layout.number[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)])];
      rows[2 * a] = static_cast<PetscInt>(2 * number);
      rows[2 * a + 1] = static_cast<PetscInt>(2 * number + 1);
    }
    return 2 * n;
  };
  const auto everyElement = [&](const ElementVisitor& visit) {
    std::array<PetscInt, 8> rows{};
    for (const auto& element : elements) visit(rowsOf(element, rows.data()), rows.data());
  };
  system.stiffness = stiffnessPattern(local, static_cast<PetscInt>(2 * layout.firstNumber), count,
                                      system.rowNonzeros, system.rowOffProcess, everyElement, spread);
  checkPetsc(MatSetOptionsPrefix(system.stiffness, "membrane_"), "naming the matrix");

  Insertion insertion(system.stiffness);
  together([&] {
    ElementWork work;
    std::array<double, 64> ke{};
    std::array<double, 8> zero{};
    std::array<PetscInt, 8> rows{};
    for (const int e : layout.ownElements) {
      const auto& element = elements[static_cast<std::size_t>(e)];
      const int n = nodesOf(element.shape);
      std::array<double, 4> x{};
      std::array<double, 4> y{};
      for (int a = 0; a < n; ++a) {
        const auto node = static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)]);
        x[static_cast<std::size_t>(a)] = nodes[node].x;
        y[static_cast<std::size_t>(a)] = nodes[node].y;
      }
      assert(static_cast<std::size_t>(element.firstPoint + pointsOf(element.shape)) <= points.size() &&
             "an element's integration points lie within the model's");
      work.evaluate(element.shape, x, y, points.data() + element.firstPoint, zero.data(), ke.data(), nullptr,
                    nullptr, Rotation::of(element.angle));
      insertion.add(rowsOf(element, rows.data()), rows.data(), ke.data());
    }
  });
  insertion.finish();
  checkPetsc(MatSetOption(system.stiffness, MAT_SYMMETRIC, PETSC_TRUE), "setting a matrix option");

  checkPetsc(MatCreateVecs(system.stiffness, &system.solution, &system.load), "creating the vectors");
  checkPetsc(VecSet(system.solution, 0.0), "clearing the solution");
  if (spread) {
    // Each process adds the loads it holds (tractions on the edges of its elements, nodal loads
    // at its own nodes): those of its neighbours' nodes travel at the assembly.
    std::vector<PetscInt> rows(2 * nodes.size());
    std::vector<double> values(2 * nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (std::size_t d = 0; d < 2; ++d) {
        rows[2 * i + d] = static_cast<PetscInt>(2 * layout.number[i] + static_cast<std::int64_t>(d));
        values[2 * i + d] = loads[2 * i + d] * factor;
      }
    }
    checkPetsc(
        VecSetValues(system.load, static_cast<PetscInt>(rows.size()), rows.data(), values.data(), ADD_VALUES),
        "setting the loads");
  } else {
    // Each process sets the loads of its own rows.
    std::vector<PetscInt> rows(static_cast<std::size_t>(local));
    std::iota(rows.begin(), rows.end(), static_cast<PetscInt>(2 * layout.firstNumber));
    std::vector<double> values(static_cast<std::size_t>(local));
    for (std::size_t own = 0; own < layout.ownNodes.size(); ++own) {
      const auto node = static_cast<std::size_t>(layout.ownNodes[own]);
      values[2 * own] = loads[2 * node] * factor;
      values[2 * own + 1] = loads[2 * node + 1] * factor;
    }
    checkPetsc(VecSetValues(system.load, local, rows.data(), values.data(), INSERT_VALUES), "setting the loads");
  }
  checkPetsc(VecAssemblyBegin(system.load), "assembling the loads");
  checkPetsc(VecAssemblyEnd(system.load), "assembling the loads");

  // Imposed displacements: their rows and columns are replaced by a scaled identity, and the
  // load takes their columns' share, which keeps the matrix symmetric.
  if (!system.imposedRows.empty()) {
    checkPetsc(VecSetValues(system.solution, static_cast<PetscInt>(system.imposedValues.size()),
                            system.imposedRows.data(), system.imposedValues.data(), INSERT_VALUES),
               "setting the imposed displacements");
  }
  checkPetsc(VecAssemblyBegin(system.solution), "assembling the imposed displacements");
  checkPetsc(VecAssemblyEnd(system.solution), "assembling the imposed displacements");
  // The identity is scaled to the stiffness (the mean diagonal) so that it neither spoils the
  // conditioning for an iterative solver nor the pivot tolerance of a factorisation.
  Vec diagonal = nullptr;
  checkPetsc(MatCreateVecs(system.stiffness, &diagonal, nullptr), "creating a vector");
  checkPetsc(MatGetDiagonal(system.stiffness, diagonal), "reading the diagonal");
  PetscScalar sum = 0;
  VecSum(diagonal, &sum);
  VecDestroy(&diagonal);
  system.diagonalScale = count > 0 && sum > 0 && std::isfinite(sum) ? sum / static_cast<double>(count) : 1.0;
  checkPetsc(MatZeroRowsColumns(system.stiffness, static_cast<PetscInt>(system.imposedRows.size()),
                                system.imposedRows.data(), system.diagonalScale, system.solution, system.load),
             "imposing the displacements");
  requirePositiveDiagonal(system);
}

void Model::requirePositiveDiagonal(System& system) const {
  // Every unknown must have a positive stiffness of its own: a zero or negative diagonal entry is
  // a section without stiffness there (a zero thickness or modulus), which the multigrid solver
  // would not report as such, so it is refused before any solve.
  Vec diagonal = nullptr;
  checkPetsc(MatCreateVecs(system.stiffness, &diagonal, nullptr), "creating a vector");
  struct Release {
    Vec& vector;
    ~Release() { VecDestroy(&vector); }
  } release{diagonal};
  checkPetsc(MatGetDiagonal(system.stiffness, diagonal), "reading the diagonal");
  PetscInt where = -1;
  PetscReal smallest = 0;
  checkPetsc(VecMin(diagonal, &where, &smallest), "reading the diagonal");
  // (A NaN compares with nothing, so the minimum passes it over; the sum does not.)
  PetscScalar sum = 0;
  checkPetsc(VecSum(diagonal, &sum), "reading the diagonal");
  if (!std::isfinite(sum)) {
    throw ModelError(
        "the stiffness matrix has diagonal entries that are not finite: a section's stiffness is "
        "infinite or not a number");
  }
  if (smallest > 0 && std::isfinite(smallest)) return;
  const std::int64_t row = where / 2;
  int tag = std::numeric_limits<int>::min();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (layout.number[i] == row) tag = nodes[i].tag;
  }
  // A divided model's node is named by the processes that hold it: every process names it alike.
  if (spread) MPI_Allreduce(MPI_IN_PLACE, &tag, 1, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
  char value[32];
  std::snprintf(value, sizeof value, "%.17g", static_cast<double>(smallest));
  throw ModelError("the stiffness of node " + std::to_string(tag) + " in " + (where % 2 == 0 ? "x" : "y") +
                   " is " + value +
                   ", not positive: a section's stiffness or thickness is zero or negative there");
}

void Model::solveSystem(System& system, const SolveSettings& settings) {
  ScopedOptions options(settings.petscOptions);
  KSP ksp = nullptr;
  checkPetsc(KSPCreate(PETSC_COMM_WORLD, &ksp), "creating the solver");
  struct Release {
    KSP& ksp;
    ~Release() { KSPDestroy(&ksp); }
  } release{ksp};
  checkPetsc(KSPSetOperators(ksp, system.stiffness, system.stiffness), "setting the operator");
  PC pc = nullptr;
  checkPetsc(KSPGetPC(ksp, &pc), "reading the preconditioner");
  // Unless a method is named: a factorisation for a small model (where it costs little and is
  // exact to rounding), multigrid for a large one, whose time and memory grow in proportion.
  const bool direct = settings.method == SolveSettings::Method::direct ||
                      (settings.method == SolveSettings::Method::automatic && nodeCount() < directBelowNodes);
  MatNullSpace rigid = nullptr;
  Vec coordinates = nullptr;
  if (direct) {
    checkPetsc(KSPSetType(ksp, KSPPREONLY), "choosing the solver");
    checkPetsc(PCSetType(pc, PCCHOLESKY), "choosing the factorisation");
    checkPetsc(PCFactorSetMatSolverType(pc, MATSOLVERMUMPS), "choosing MUMPS");
  } else {
    checkPetsc(KSPSetType(ksp, KSPCG), "choosing the solver");
    checkPetsc(PCSetType(pc, PCGAMG), "choosing the preconditioner");
    // Asked for by name, multigrid stops at a relative residual of 1e-10. As the default for a
    // large model it stands in for the factorisation, so it goes on to 1e-13, where the
    // displacements agree with the factorisation's to about 1e-11 (a few more iterations: the
    // residual falls by about half an order of magnitude per iteration).
    const double tolerance = settings.method == SolveSettings::Method::automatic ? 1e-13 : 1e-10;
    checkPetsc(KSPSetTolerances(ksp, tolerance, 1e-50, PETSC_DEFAULT, 10000), "setting the tolerances");
    // The rigid-body motions of the plane (two translations, one rotation) as the near null
    // space that the multigrid coarsening keeps.
    // Each process gives the coordinates of its own nodes, in the rows' order.
    checkPetsc(MatCreateVecs(system.stiffness, &coordinates, nullptr), "creating the coordinates");
    checkPetsc(VecSetBlockSize(coordinates, 2), "setting the coordinates' block size");
    PetscScalar* values = nullptr;
    VecGetArray(coordinates, &values);
    for (std::size_t own = 0; own < layout.ownNodes.size(); ++own) {
      const auto& node = nodes[static_cast<std::size_t>(layout.ownNodes[own])];
      values[2 * own] = node.x;
      values[2 * own + 1] = node.y;
    }
    VecRestoreArray(coordinates, &values);
    checkPetsc(MatNullSpaceCreateRigidBody(coordinates, &rigid), "making the rigid-body modes");
    checkPetsc(MatSetNearNullSpace(system.stiffness, rigid), "setting the near null space");
    MatNullSpaceDestroy(&rigid);
    VecDestroy(&coordinates);
  }
  checkPetsc(KSPSetInitialGuessNonzero(ksp, PETSC_FALSE), "setting the initial guess");
  checkPetsc(KSPSetFromOptions(ksp), "reading the solver options");

  // With MUMPS, null pivots are counted instead of being passed over, and negative ones are
  // counted anyway, so a singular stiffness (a mechanism, a zero modulus) is reported rather
  // than solved into nonsense. A pivot is null below 1e-13 times the matrix norm: rounding
  // leaves the pivots of a singular stiffness near 1e-16 of it, while a sound model's smallest
  // pivot stays far above (its condition number times 1e-13 would be 1e13).
  PCType pcType = nullptr;
  PCGetType(pc, &pcType);
  MatSolverType factorType = nullptr;
  bool mumps = false;
  if (pcType != nullptr && (std::string(pcType) == PCCHOLESKY || std::string(pcType) == PCLU)) {
    PCFactorGetMatSolverType(pc, &factorType);
    mumps = factorType != nullptr && std::string(factorType) == MATSOLVERMUMPS;
  }
  if (mumps) {
    checkPetsc(PCFactorSetUpMatSolverType(pc), "setting up MUMPS");
    Mat F = nullptr;
    checkPetsc(PCFactorGetMatrix(pc, &F), "reading the factor");
    PetscBool given = PETSC_FALSE;
    PetscOptionsHasName(nullptr, nullptr, "-mat_mumps_icntl_24", &given);
    if (given == PETSC_FALSE) {
      checkPetsc(MatMumpsSetIcntl(F, 24, 1), "asking MUMPS for null pivots");
      checkPetsc(MatMumpsSetCntl(F, 3, 1e-13), "setting the null pivot threshold");
    }
    reserveMumpsWorkspace(F);
  }
  checkPetsc(KSPSetUp(ksp), "setting up the solver");
  KSPType kspType = nullptr;
  KSPGetType(ksp, &kspType);
  phases.solver = std::string(kspType ? kspType : "?") + " + " + (pcType ? pcType : "?") +
                  (factorType ? std::string(" (") + factorType + ")" : std::string());

  const PetscErrorCode solved = KSPSolve(ksp, system.load, system.solution);
  KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
  KSPGetConvergedReason(ksp, &reason);
  PetscInt iterations = 0;
  KSPGetIterationNumber(ksp, &iterations);
  phases.iterations = static_cast<int>(iterations);
  if (solved != 0 || reason < 0) {
    std::string why = KSPConvergedReasons[reason];
    // Zero pivots and indefinite operators are what a mechanism gives.
    bool singular = reason == KSP_DIVERGED_INDEFINITE_PC || reason == KSP_DIVERGED_INDEFINITE_MAT;
    if (reason == KSP_DIVERGED_PC_FAILED) {
      PCFailedReason failed = PC_NOERROR;
      PCGetFailedReason(pc, &failed);
      why += std::string(" (") + PCFailedReasons[failed] + ")";
      singular = failed == PC_FACTOR_NUMERIC_ZEROPIVOT || failed == PC_FACTOR_STRUCT_ZEROPIVOT;
    }
    if (solved != 0) {
      const char* text = nullptr;
      PetscErrorMessage(solved, &text, nullptr);
      why = text ? text : "error";
    }
    throw ModelError("the solver (" + phases.solver + ") failed: " + why +
                     (singular ? "; the model is a mechanism or a section's stiffness is not positive" : ""));
  }
  if (mumps) {
    Mat F = nullptr;
    PCFactorGetMatrix(pc, &F);
    PetscInt nullPivots = 0;
    PetscInt negativePivots = 0;
    if (F != nullptr && MatMumpsGetInfog(F, 28, &nullPivots) == 0 && nullPivots > 0) {
      throw ModelError("the stiffness matrix is singular: the factorisation (MUMPS) found " +
                       std::to_string(nullPivots) + " null pivots; the model is a mechanism");
    }
    if (F != nullptr && MatMumpsGetInfog(F, 12, &negativePivots) == 0 && negativePivots > 0) {
      throw ModelError(
          "the stiffness matrix is singular or not positive definite: the factorisation "
          "(MUMPS) found " +
          std::to_string(negativePivots) +
          " negative pivots; the model is a mechanism or a section's stiffness is not positive");
    }
  }
  PetscReal norm = 0;
  VecNorm(system.solution, NORM_INFINITY, &norm);
  if (!std::isfinite(norm)) {
    throw ModelError("the solver (" + phases.solver +
                     ") gave displacements that are not finite; "
                     "the model may be a mechanism or its sections degenerate");
  }
}

void Model::recover(System& system) {
  const std::size_t n = nodes.size();
  solution.assign(2 * n, 0.0);
  if (spread) {
    // Its own nodes' values from this process's rows, its neighbours' from their owners.
    const PetscScalar* values = nullptr;
    checkPetsc(VecGetArrayRead(system.solution, &values), "reading the solution");
    for (const int i : layout.ownNodes) {
      const auto at = static_cast<std::size_t>(2 *
                                               (layout.number[static_cast<std::size_t>(i)] - layout.firstNumber));
      solution[2 * static_cast<std::size_t>(i)] = values[at];
      solution[2 * static_cast<std::size_t>(i) + 1] = values[at + 1];
    }
    VecRestoreArrayRead(system.solution, &values);
    shareFromOwners(solution, 2);
  } else {
    // Every process gets the whole solution, so that any node's displacement can be asked of
    // any process.
    VecScatter gather = nullptr;
    Vec whole = nullptr;
    checkPetsc(VecScatterCreateToAll(system.solution, &gather, &whole), "gathering the solution");
    struct Release {
      VecScatter& gather;
      Vec& whole;
      ~Release() {
        VecScatterDestroy(&gather);
        VecDestroy(&whole);
      }
    } release{gather, whole};
    checkPetsc(VecScatterBegin(gather, system.solution, whole, INSERT_VALUES, SCATTER_FORWARD),
               "gathering the solution");
    checkPetsc(VecScatterEnd(gather, system.solution, whole, INSERT_VALUES, SCATTER_FORWARD),
               "gathering the solution");
    const PetscScalar* values = nullptr;
    checkPetsc(VecGetArrayRead(whole, &values), "reading the solution");
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(2 * layout.number[i]);
      solution[2 * i] = values[at];
      solution[2 * i + 1] = values[at + 1];
    }
    VecRestoreArrayRead(whole, &values);
  }
  // Imposed values exactly as given, not as solved through the scaled identity.
  for (std::size_t i = 0; i < 2 * n; ++i) {
    if (imposed[i]) solution[i] = imposedValue[i] * factor;
  }

  std::vector<double> internal(2 * n, 0.0);
  pointValues.assign(3 * points.size(), 0.0);
  averaged.assign(3 * n, 0.0);
  pointStrainValues.assign(3 * points.size(), 0.0);
  averagedStrains.assign(3 * n, 0.0);
  pointMaterial.assign(6 * points.size(), 0.0);
  std::vector<double> weight(n, 0.0);
  ElementWork work;
  std::array<double, 8> ue{};
  std::array<double, 8> fe{};
  std::array<double, 12> atPoints{};
  std::array<double, 12> strainsAt{};
  // Bilinear extrapolation from the Gauss points to the corners of a quadrilateral.
  const double a = 1 + 0.5 * std::sqrt(3.0);
  const double b = -0.5;
  const double c = 1 - 0.5 * std::sqrt(3.0);
  const double extrapolate[4][4] = {{a, b, c, b}, {b, a, b, c}, {c, b, a, b}, {b, c, b, a}};
  for (const int e : layout.ownElements) {
    const auto& element = elements[static_cast<std::size_t>(e)];
    const int count = nodesOf(element.shape);
    std::array<double, 4> x{};
    std::array<double, 4> y{};
    for (int k = 0; k < count; ++k) {
      const auto node = static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(k)]);
      assert(node < n && "an element's corners are nodes of the model");
      x[static_cast<std::size_t>(k)] = nodes[node].x;
      y[static_cast<std::size_t>(k)] = nodes[node].y;
      ue[static_cast<std::size_t>(2 * k)] = solution[2 * node];
      ue[static_cast<std::size_t>(2 * k + 1)] = solution[2 * node + 1];
    }
    const auto first = static_cast<std::ptrdiff_t>(element.firstPoint);
    work.evaluate(element.shape, x, y, points.data() + element.firstPoint, ue.data(), nullptr, fe.data(),
                  atPoints.data(), Rotation::of(element.angle), strainsAt.data(),
                  pointMaterial.data() + 6 * first);
    const int pointCount = pointsOf(element.shape);
    std::copy(atPoints.begin(), atPoints.begin() + 3 * pointCount, pointValues.begin() + 3 * first);
    std::copy(strainsAt.begin(), strainsAt.begin() + 3 * pointCount, pointStrainValues.begin() + 3 * first);
    for (int k = 0; k < count; ++k) {
      const auto node = static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(k)]);
      internal[2 * node] += fe[static_cast<std::size_t>(2 * k)];
      internal[2 * node + 1] += fe[static_cast<std::size_t>(2 * k + 1)];
      for (int r = 0; r < 3; ++r) {
        double value = 0;
        double strain = 0;
        if (element.shape == Shape::quad) {
          for (int p = 0; p < 4; ++p) value += extrapolate[k][p] * atPoints[static_cast<std::size_t>(3 * p + r)];
          for (int p = 0; p < 4; ++p) strain += extrapolate[k][p] * strainsAt[static_cast<std::size_t>(3 * p + r)];
        } else {
          value = atPoints[static_cast<std::size_t>(r)];
          strain = strainsAt[static_cast<std::size_t>(r)];
        }
        averaged[3 * node + static_cast<std::size_t>(r)] += value;
        averagedStrains[3 * node + static_cast<std::size_t>(r)] += strain;
      }
      weight[node] += 1;
    }
  }
  std::vector<double> applied;
  if (spread) {
    // The sums at the nodes that several processes share, over all of them: the owner's, through
    // the mesh's shared points, not by gathering.
    sumShared(internal, 2);
    sumShared(averaged, 3);
    sumShared(averagedStrains, 3);
    sumShared(weight, 1);
    applied = loads;
    sumShared(applied, 2);
  } else if (layout.size > 1) {
    // Each process has the sums over its own elements; every process gets the sums over all.
    // The integration points of other processes' elements are zeros here, so a sum gathers them.
    const auto sumAll = [](std::vector<double>& values) {
      MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_SUM,
                    PETSC_COMM_WORLD);
    };
    sumAll(internal);
    sumAll(averaged);
    sumAll(weight);
    sumAll(pointValues);
    sumAll(averagedStrains);
    sumAll(pointStrainValues);
    sumAll(pointMaterial);
  }
  for (std::size_t i = 0; i < n; ++i) {
    assert(weight[i] > 0 && "every node belongs to an element (checked when the unknowns are numbered)");
    for (int r = 0; r < 3; ++r) averaged[3 * i + static_cast<std::size_t>(r)] /= weight[i];
    for (int r = 0; r < 3; ++r) averagedStrains[3 * i + static_cast<std::size_t>(r)] /= weight[i];
  }
  reactionForces.assign(2 * n, 0.0);
  const std::vector<double>& given = spread ? applied : loads;
  for (std::size_t i = 0; i < 2 * n; ++i) reactionForces[i] = internal[i] - given[i] * factor;
  // The step has converged: every integration point's section commits its state.
  together([&] {
    for (Section* point : points) {
      if (point != nullptr && point->commitTrial() < 0)
        throw ModelError("a section copy refused to commit its state");
    }
  });
  haveSolution = true;
}

void Model::solve(const SolveSettings& settings, const Progress& progress) {
  if (!petscInitialized()) initializePetsc({});
  // A static solve replaces the static results only: the modes of the same model stay.
  auto keptFrequencies = std::move(frequencies);
  auto keptShapes = std::move(modeShapes);
  invalidate();
  frequencies = std::move(keptFrequencies);
  modeShapes = std::move(keptShapes);
  phases = PhaseFigures{};
  System system;
  const auto report = [&progress](const char* phase, double time) {
    if (!progress) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s in %.3g s", phase, time);
    progress(text);
  };
  auto began = std::chrono::steady_clock::now();
  distribute();
  phases.distributeSeconds = seconds(began);
  phases.processes = layout.size;
  phases.partitioner = layout.partitioner;
  if (layout.size > 1) report("distributed", phases.distributeSeconds);
  began = std::chrono::steady_clock::now();
  numberUnknowns(system);
  phases.numberSeconds = seconds(began);
  report("numbered", phases.numberSeconds);
  began = std::chrono::steady_clock::now();
  assemble(system);
  phases.assembleSeconds = seconds(began);
  report("assembled", phases.assembleSeconds);
  began = std::chrono::steady_clock::now();
  solveSystem(system, settings);
  phases.solveSeconds = seconds(began);
  report(("solved (" + phases.solver + ", " + std::to_string(phases.iterations) + " iterations)").c_str(),
         phases.solveSeconds);
  began = std::chrono::steady_clock::now();
  recover(system);
  phases.recoverSeconds = seconds(began);
  report("recovered and committed", phases.recoverSeconds);
  phases.peakKilobytes = peakKilobytes();
}

}  // namespace zdx::membrane
