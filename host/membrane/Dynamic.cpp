// The transient analysis: M a + C v + f_int(u) = f(t) integrated by Newmark's method.
//
// Each step runs the general loop of an implicit analysis, whatever the sections: the trial
// displacements give every integration point's section its trial deformation, the resultants
// give the internal forces, the out-of-balance force of the free unknowns is driven to zero by
// corrections through the effective matrix K_t + a0 M + a1 C, and every section copy commits when
// the step has converged (or goes back to its committed state when it has not).
//
// The effective matrix is factorised once and kept (modified Newton): a linear model converges in
// one correction per step and never factorises again while the time step stays the same. When a
// step needs more than two corrections, the tangent is assembled anew at the trial state and
// factorised, and the step goes on with it (a full Newton step from then on); a new time step
// makes a new effective matrix too.
//
// The state (displacements, velocities, accelerations, forces) is held in node order: whole on
// every process for a model held whole, and for a divided model at the nodes each process holds
// (its own, and those it shares, with their owners' values), so that no process holds the whole
// model's state. Each process evaluates its own elements, and PETSc solves with the distributed
// matrices; every decision of the iterations (the balance, the corrections' size) is taken from
// values over all the processes, so that every process takes the same path.
#include <petscksp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "host/membrane/Dynamics.h"
#include "host/membrane/Element.h"
#include "host/membrane/Gather.h"
#include "host/membrane/Model.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/System.h"

namespace zdx::membrane {
namespace {

using std::size_t;

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The largest magnitude of the free unknowns' values; infinite where one is not a number, which
// std::max would pass over (a NaN compares with nothing), so that a balance of NaNs is never
// taken for one that holds.
double largest(const std::vector<double>& values, const std::vector<char>& imposed) {
  double most = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (imposed[i]) continue;
    if (std::isnan(values[i])) return HUGE_VAL;
    most = std::max(most, std::fabs(values[i]));
  }
  return most;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// The PETSc objects of one analysis.
struct Objects {
  Mat mass = nullptr;
  Mat initial = nullptr;  // the tangent at the start (for the damping)
  Mat tangent = nullptr;  // the latest tangent, when assembled again
  Mat effective = nullptr;
  Mat massSystem = nullptr;  // the mass with the imposed rows made identity (initial acceleration)
  Vec left = nullptr;
  Vec right = nullptr;
  KSP ksp = nullptr;
  ~Objects() {
    if (ksp) KSPDestroy(&ksp);
    for (Vec* v : {&left, &right}) {
      if (*v) VecDestroy(v);
    }
    for (Mat* m : {&mass, &initial, &tangent, &effective, &massSystem}) {
      if (*m) MatDestroy(m);
    }
  }
};

}  // namespace

void Model::internalForces(const std::vector<double>& u, std::vector<double>& force, std::vector<double>* gross) {
  force.assign(2 * nodes.size(), 0.0);
  if (gross != nullptr) gross->assign(2 * nodes.size(), 0.0);
  together([&] {
    ElementWork work;
    std::array<double, 8> ue{};
    std::array<double, 8> fe{};
    for (const int e : layout.ownElements) {
      const auto& element = elements[static_cast<size_t>(e)];
      const auto n = static_cast<size_t>(nodesOf(element.shape));
      std::array<double, 4> x{};
      std::array<double, 4> y{};
      for (size_t a = 0; a < n; ++a) {
        const auto node = static_cast<size_t>(element.nodes[a]);
        x[a] = nodes[node].x;
        y[a] = nodes[node].y;
        ue[2 * a] = u[2 * node];
        ue[2 * a + 1] = u[2 * node + 1];
      }
      work.evaluate(element.shape, x, y, points.data() + element.firstPoint, ue.data(), nullptr, fe.data(),
                    nullptr, Rotation::of(element.angle));
      for (size_t a = 0; a < n; ++a) {
        const auto node = static_cast<size_t>(element.nodes[a]);
        force[2 * node] += fe[2 * a];
        force[2 * node + 1] += fe[2 * a + 1];
        if (gross != nullptr) {
          (*gross)[2 * node] += std::fabs(fe[2 * a]);
          (*gross)[2 * node + 1] += std::fabs(fe[2 * a + 1]);
        }
      }
    }
  });
  if (spread) {
    // Summed at the nodes shared with other processes, through the mesh's shared points.
    sumShared(force, 2);
    if (gross != nullptr) sumShared(*gross, 2);
  } else if (layout.size > 1) {
    MPI_Allreduce(MPI_IN_PLACE, force.data(), static_cast<int>(force.size()), MPI_DOUBLE, MPI_SUM,
                  PETSC_COMM_WORLD);
    if (gross != nullptr) {
      MPI_Allreduce(MPI_IN_PLACE, gross->data(), static_cast<int>(gross->size()), MPI_DOUBLE, MPI_SUM,
                    PETSC_COMM_WORLD);
    }
  }
}

DynamicFigures Model::dynamic(const DynamicSettings& settings) {
  const auto began = std::chrono::steady_clock::now();
  // Everything that can be refused is refused before the first step.
  const std::vector<double>& times = settings.times;
  if (times.size() < 2) throw ModelError("the step times need a start and at least one step");
  for (size_t j = 0; j < times.size(); ++j) {
    if (!std::isfinite(times[j])) throw ModelError("the step time " + shown(times[j]) + " is not finite");
    if (j > 0 && !(times[j] > times[j - 1])) {
      throw ModelError("the step times must increase: " + shown(times[j]) + " follows " + shown(times[j - 1]) +
                       " (a time step must be positive)");
    }
  }
  const double gamma = settings.gamma;
  const double beta = settings.beta;
  if (!std::isfinite(gamma) || !std::isfinite(beta) || !(beta > 0) || !(gamma >= 0)) {
    throw ModelError("Newmark's beta must be positive and gamma not negative, both finite (beta " + shown(beta) +
                     ", gamma " + shown(gamma) + ")");
  }
  if (!std::isfinite(settings.alphaM) || !std::isfinite(settings.betaK) || settings.alphaM < 0 ||
      settings.betaK < 0) {
    throw ModelError("the Rayleigh damping factors must be finite and not negative (alphaM " +
                     shown(settings.alphaM) + ", betaK " + shown(settings.betaK) + ")");
  }
  if (!(settings.tolerance > 0) || !std::isfinite(settings.tolerance)) {
    throw ModelError("the tolerance must be positive and finite, not " + shown(settings.tolerance));
  }
  if (settings.maxIterations < 1) {
    throw ModelError("the iterations per step must be at least 1, not " + std::to_string(settings.maxIterations));
  }
  // The recorded nodes; of a divided model, where this process owns them (elsewhere `absent`).
  constexpr size_t absent = ~size_t{0};
  std::vector<size_t> recorded;
  if (spread) {
    const std::vector<int> at = localNodes(settings.recordNodes);
    for (const int i : at) {
      recorded.push_back(i >= 0 && layout.nodeOwner[static_cast<size_t>(i)] == layout.rank ? static_cast<size_t>(i)
                                                                                           : absent);
    }
  } else {
    for (const int tag : settings.recordNodes) recorded.push_back(static_cast<size_t>(nodeIndex(tag)));
  }
  if (settings.fromSolution && !haveSolution) {
    throw ModelError("there is no static solution to start from; run \"model solve\" first");
  }
  const auto loadFactor = [&](double t) { return settings.loadFactor ? settings.loadFactor(t) : 1.0; };
  const auto imposedFactor = [&](double t) { return settings.imposedFactor ? settings.imposedFactor(t) : 1.0; };

  if (!petscInitialized()) initializePetsc({});
  System system;
  distribute();
  numberUnknowns(system);
  ScopedOptions options(settings.petscOptions);
  Objects objects;
  const size_t n = nodes.size();
  const size_t N = 2 * n;
  assembleMass(system, settings.mass, &objects.mass);
  checkPetsc(MatCreateVecs(objects.mass, &objects.left, &objects.right), "creating the vectors");

  // Between the node order of the state and this process's rows of PETSc's vectors.
  const auto put = [&](const std::vector<double>& byNode, Vec v) {
    PetscScalar* values = nullptr;
    checkPetsc(VecGetArray(v, &values), "writing a vector");
    for (size_t own = 0; own < layout.ownNodes.size(); ++own) {
      const auto node = static_cast<size_t>(layout.ownNodes[own]);
      values[2 * own] = byNode[2 * node];
      values[2 * own + 1] = byNode[2 * node + 1];
    }
    VecRestoreArray(v, &values);
  };
  Gatherer gatherer;
  std::vector<double> global;
  const auto take = [&](Vec v, std::vector<double>& byNode) {
    if (!spread) {
      gatherer.gather(v, global);
      toNodeOrder(layout, global, byNode);
      return;
    }
    // This process's rows, then its neighbours' values at the nodes it shares.
    byNode.resize(N);
    const PetscScalar* values = nullptr;
    checkPetsc(VecGetArrayRead(v, &values), "reading a vector");
    for (const int own : layout.ownNodes) {
      const auto node = static_cast<size_t>(own);
      const auto at = static_cast<size_t>(2 * (layout.number[node] - layout.firstNumber));
      byNode[2 * node] = values[at];
      byNode[2 * node + 1] = values[at + 1];
    }
    VecRestoreArrayRead(v, &values);
    shareFromOwners(byNode, 2);
  };
  // The largest magnitude of the free unknowns, and a dot product, over the whole model.
  const auto most = [&](const std::vector<double>& values) {
    double m = largest(values, imposed);
    if (spread) MPI_Allreduce(MPI_IN_PLACE, &m, 1, MPI_DOUBLE, MPI_MAX, PETSC_COMM_WORLD);
    return m;
  };
  const auto product = [&](const std::vector<double>& x, const std::vector<double>& y) {
    if (!spread) return dot(x, y);
    double sum = 0;
    for (const int own : layout.ownNodes) {
      const auto node = static_cast<size_t>(own);
      sum += x[2 * node] * y[2 * node];
      sum += x[2 * node + 1] * y[2 * node + 1];
    }
    MPI_Allreduce(MPI_IN_PLACE, &sum, 1, MPI_DOUBLE, MPI_SUM, PETSC_COMM_WORLD);
    return sum;
  };
  const auto multiply = [&](Mat A, const std::vector<double>& x, std::vector<double>& y) {
    put(x, objects.left);
    checkPetsc(MatMult(A, objects.left, objects.right), "multiplying a vector");
    take(objects.right, y);
  };
  const auto assembleTangent = [&](const std::vector<double>& u, Mat* K) {
    // The mass holds every element's whole block (zeros included), the pattern of the stiffness.
    if (*K == nullptr) {
      checkPetsc(MatDuplicate(objects.mass, MAT_DO_NOT_COPY_VALUES, K), "creating the tangent");
    }
    checkPetsc(MatZeroEntries(*K), "clearing the tangent");
    together([&] {
      ElementWork work;
      std::array<double, 64> ke{};
      std::array<double, 8> ue{};
      std::array<PetscInt, 8> rows{};
      for (const int e : layout.ownElements) {
        const auto& element = elements[static_cast<size_t>(e)];
        const auto m = static_cast<size_t>(nodesOf(element.shape));
        std::array<double, 4> x{};
        std::array<double, 4> y{};
        for (size_t a = 0; a < m; ++a) {
          const auto node = static_cast<size_t>(element.nodes[a]);
          x[a] = nodes[node].x;
          y[a] = nodes[node].y;
          ue[2 * a] = u[2 * node];
          ue[2 * a + 1] = u[2 * node + 1];
          rows[2 * a] = static_cast<PetscInt>(2 * layout.number[node]);
          rows[2 * a + 1] = static_cast<PetscInt>(2 * layout.number[node] + 1);
        }
        work.evaluate(element.shape, x, y, points.data() + element.firstPoint, ue.data(), ke.data(), nullptr,
                      nullptr, Rotation::of(element.angle));
        checkPetsc(MatSetValues(*K, static_cast<PetscInt>(2 * m), rows.data(), static_cast<PetscInt>(2 * m),
                                rows.data(), ke.data(), ADD_VALUES),
                   "adding an element stiffness");
      }
    });
    checkPetsc(MatAssemblyBegin(*K, MAT_FINAL_ASSEMBLY), "assembling the tangent");
    checkPetsc(MatAssemblyEnd(*K, MAT_FINAL_ASSEMBLY), "assembling the tangent");
  };
  // A symmetric matrix with the imposed rows and columns made a scaled identity (the mean of the
  // diagonal, as in the static solve), ready for the factorisation.
  const auto imposeRows = [&](Mat A) {
    Vec diagonal = nullptr;
    checkPetsc(MatCreateVecs(A, &diagonal, nullptr), "creating a vector");
    checkPetsc(MatGetDiagonal(A, diagonal), "reading the diagonal");
    PetscScalar sum = 0;
    VecSum(diagonal, &sum);
    VecDestroy(&diagonal);
    const double count = static_cast<double>(unknownCount());
    const double scale = count > 0 && sum > 0 && std::isfinite(sum) ? sum / count : 1.0;
    checkPetsc(MatZeroRowsColumns(A, static_cast<PetscInt>(system.imposedRows.size()), system.imposedRows.data(),
                                  scale, nullptr, nullptr),
               "imposing the displacements");
    checkPetsc(MatSetOption(A, MAT_SYMMETRIC, PETSC_TRUE), "setting a matrix option");
  };
  checkPetsc(KSPCreate(PETSC_COMM_WORLD, &objects.ksp), "creating the solver");
  checkPetsc(KSPSetOptionsPrefix(objects.ksp, "dynamic_"), "naming the solver");
  DynamicFigures figures;
  // Factorises `A` as the solver's operator.
  const auto factorise = [&](Mat A, const char* what) {
    checkPetsc(KSPSetOperators(objects.ksp, A, A), "setting the operator");
    chooseMumpsCholesky(objects.ksp);
    const PetscErrorCode code = KSPSetUp(objects.ksp);
    checkPivots(objects.ksp, what);
    checkPetsc(code, "factorising the effective matrix");
    ++figures.factorisations;
  };
  // Solves A x = b for the free unknowns (b's imposed entries are ignored, x's are 0).
  std::vector<double> rightSide(N);
  const auto solveFor = [&](const std::vector<double>& b, std::vector<double>& x) {
    for (size_t i = 0; i < N; ++i) rightSide[i] = imposed[i] ? 0.0 : b[i];
    put(rightSide, objects.right);
    const PetscErrorCode code = KSPSolve(objects.ksp, objects.right, objects.left);
    KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
    KSPGetConvergedReason(objects.ksp, &reason);
    if (code != 0 || reason < 0) {
      throw ModelError(std::string("the solver of the effective system failed: ") + KSPConvergedReasons[reason]);
    }
    take(objects.left, x);
    for (size_t i = 0; i < N; ++i) {
      if (imposed[i]) x[i] = 0.0;
    }
  };

  // The start: at rest, at zero or at the static solution, the imposed unknowns at their values.
  const double start = times[0];
  std::vector<double> u(N, 0.0);
  if (settings.fromSolution) u = solution;
  const auto setImposed = [&](std::vector<double>& state, double t) {
    const double scale = imposedFactor(t);
    for (size_t i = 0; i < N; ++i) {
      if (imposed[i]) state[i] = imposedValue[i] * scale;
    }
  };
  setImposed(u, start);
  std::vector<double> v(N, 0.0);
  std::vector<double> a(N, 0.0);
  // The internal forces, and the sums of the magnitudes of the element forces that make them: the
  // scale of their rounding, which the balance of the nodes cannot beat.
  std::vector<double> fint;
  std::vector<double> grossInternal;
  internalForces(u, fint, &grossInternal);
  assembleTangent(u, &objects.initial);
  {
    // An infinite or undefined stiffness is refused before the first step, as the static solve
    // refuses it (its forces at rest would be 0 times infinity, which no step can balance).
    Vec diagonal = nullptr;
    checkPetsc(MatCreateVecs(objects.initial, &diagonal, nullptr), "creating a vector");
    const PetscErrorCode read = MatGetDiagonal(objects.initial, diagonal);
    PetscScalar sum = 0;
    if (read == 0) VecSum(diagonal, &sum);
    VecDestroy(&diagonal);
    checkPetsc(read, "reading the diagonal");
    if (!std::isfinite(sum)) {
      throw ModelError(
          "the stiffness matrix has diagonal entries that are not finite: a section's stiffness is "
          "infinite or not a number");
    }
  }
  std::vector<double> fext(N);
  // A divided model's loads are each where they were added (a traction by the process that
  // holds the edge): summed at the shared nodes first.
  std::vector<double> nodalLoads = loads;
  if (spread) sumShared(nodalLoads, 2);
  const auto applied = [&](double t) {
    const double scale = loadFactor(t);
    for (size_t i = 0; i < N; ++i) fext[i] = nodalLoads[i] * scale;
  };
  applied(start);
  std::vector<double> Ma(N), Mv(N), Kv(N), damping(N, 0.0), residual(N), correction(N);
  const bool damped = settings.alphaM != 0 || settings.betaK != 0;
  const auto dampingForces = [&]() {
    if (!damped) return;
    multiply(objects.initial, v, Kv);
    for (size_t i = 0; i < N; ++i) damping[i] = settings.alphaM * Mv[i] + settings.betaK * Kv[i];
  };
  // The initial acceleration from the balance at the start: M a = f - f_int - C v.
  {
    checkPetsc(MatDuplicate(objects.mass, MAT_COPY_VALUES, &objects.massSystem), "copying the mass");
    imposeRows(objects.massSystem);
    factorise(objects.massSystem, "the mass matrix");
    --figures.factorisations;
    multiply(objects.mass, v, Mv);
    dampingForces();
    for (size_t i = 0; i < N; ++i) residual[i] = fext[i] - fint[i] - damping[i];
    solveFor(residual, a);
    MatDestroy(&objects.massSystem);
  }

  // The state at the end of the last converged step.
  std::vector<double> un = u, vn = v, an = a;
  std::vector<double> row(dynamicColumns(settings.recordNodes).size());
  const auto emit = [&](int step, double t) {
    multiply(objects.mass, v, Mv);
    row[0] = t;
    size_t at = 1;
    for (const size_t node : recorded) {
      for (const std::vector<double>* state : {&u, &v, &a}) {
        // Elsewhere than at a divided model's owner, -0: the one value that adds nothing, to
        // either zero's sign too, so the sum over the processes is the owner's to the bit.
        row[at++] = node == absent ? -0.0 : (*state)[2 * node];
        row[at++] = node == absent ? -0.0 : (*state)[2 * node + 1];
      }
    }
    if (spread && at > 1) {
      MPI_Allreduce(MPI_IN_PLACE, row.data() + 1, static_cast<int>(at - 1), MPI_DOUBLE, MPI_SUM, PETSC_COMM_WORLD);
    }
    row[at++] = 0.5 * product(v, Mv);
    row[at] = 0.5 * product(u, fint);
    if (settings.onRow) settings.onRow(row.data());
    if (settings.onState) settings.onState(step, t, u, v, a);
  };
  emit(0, start);

  // The Newmark constants of the step, and those of the effective matrix that is factorised (its
  // time step): steps of one segment differ from each other by rounding alone, and those keep
  // the factorisation (the corrections then converge to the step's own balance all the same).
  double dt = 0;
  double a0 = 0, a2 = 0, a3 = 0;
  double factorisedDt = 0;
  double f0 = 0, f1 = 0;
  Mat* current = &objects.initial;  // the tangent in the effective matrix
  const auto buildEffective = [&](Mat tangent) {
    if (objects.effective != nullptr) MatDestroy(&objects.effective);
    checkPetsc(MatDuplicate(tangent, MAT_COPY_VALUES, &objects.effective), "copying the tangent");
    if (settings.betaK != 0) {
      checkPetsc(MatAXPY(objects.effective, f1 * settings.betaK, objects.initial, SAME_NONZERO_PATTERN),
                 "adding the damping");
    }
    checkPetsc(MatAXPY(objects.effective, f0 + f1 * settings.alphaM, objects.mass, SAME_NONZERO_PATTERN),
               "adding the mass");
    imposeRows(objects.effective);
    factorise(objects.effective, "the effective matrix");
  };

  const size_t steps = times.size() - 1;
  for (size_t j = 1; j <= steps; ++j) {
    const double t = times[j];
    const double h = t - times[j - 1];
    dt = h;
    a0 = 1 / (beta * dt * dt);
    a2 = 1 / (beta * dt);
    a3 = 1 / (2 * beta) - 1;
    if (!(std::fabs(h - factorisedDt) <= 1e-9 * factorisedDt)) {
      factorisedDt = h;
      f0 = a0;
      f1 = gamma / (beta * dt);
      buildEffective(*current);
    }
    applied(t);
    u = un;
    setImposed(u, t);
    int moved = 0;
    for (size_t i = 0; i < N; ++i) moved = moved || (imposed[i] && u[i] != un[i]);
    if (spread) MPI_Allreduce(MPI_IN_PLACE, &moved, 1, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
    // The internal forces of the last converged state hold unless an imposed displacement moved.
    if (moved) internalForces(u, fint, &grossInternal);
    bool freshTangent = false;
    bool converged = false;
    bool settled = false;  // the last correction moved no free unknown by more than the tolerance
    double outOfBalance = 0;
    double scale = 0;
    for (int k = 0;; ++k) {
      for (size_t i = 0; i < N; ++i) {
        a[i] = a0 * (u[i] - un[i]) - a2 * vn[i] - a3 * an[i];
        v[i] = vn[i] + dt * ((1 - gamma) * an[i] + gamma * a[i]);
      }
      multiply(objects.mass, a, Ma);
      if (damped) {
        multiply(objects.mass, v, Mv);
        dampingForces();
      }
      for (size_t i = 0; i < N; ++i) residual[i] = fext[i] - fint[i] - Ma[i] - damping[i];
      outOfBalance = most(residual);
      scale = std::max({most(fext), most(grossInternal), most(Ma), most(damping)});
      if (outOfBalance <= settings.tolerance * scale || settled) {
        converged = true;
        break;
      }
      if (k == settings.maxIterations || !std::isfinite(outOfBalance)) break;
      if (k >= 2 && !freshTangent) {
        // Slow convergence: the tangent at the trial state, factorised, for the rest of the step.
        assembleTangent(u, &objects.tangent);
        ++figures.tangents;
        current = &objects.tangent;
        buildEffective(objects.tangent);
        freshTangent = true;
      }
      solveFor(residual, correction);
      for (size_t i = 0; i < N; ++i) u[i] += correction[i];
      settled = most(correction) <= settings.tolerance * most(u);
      internalForces(u, fint, &grossInternal);
      ++figures.iterations;
    }
    if (!converged) {
      // Every copy goes back to the last converged step.
      together([&] {
        for (Section* point : points) {
          if (point != nullptr) point->revertToCommitted();
        }
      });
      if (!std::isfinite(outOfBalance)) {
        throw ModelError("step " + std::to_string(j) + " (time " + shown(t) +
                         ") did not converge: its out-of-balance force is not finite (a section's stiffness or "
                         "resultant is infinite or not a number); the section copies are back at step " +
                         std::to_string(j - 1));
      }
      throw ModelError("step " + std::to_string(j) + " (time " + shown(t) + ") did not converge in " +
                       std::to_string(settings.maxIterations) + " iterations: out of balance " +
                       shown(outOfBalance) + " against forces of " + shown(scale) +
                       "; the section copies are back at step " + std::to_string(j - 1));
    }
    together([&] {
      for (Section* point : points) {
        if (point != nullptr && point->commitTrial() < 0)
          throw ModelError("a section copy refused to commit its state");
      }
    });
    un = u;
    vn = v;
    an = a;
    ++figures.steps;
    emit(static_cast<int>(j), t);
  }
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return figures;
}

}  // namespace zdx::membrane
