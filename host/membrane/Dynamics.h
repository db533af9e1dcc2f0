// Mass, free vibration and motion of the membrane model.
//
// The mass comes from each integration point's own section copy: its getAreaDensity (mass per
// unit area) weighs the point's share of the element. Mass is isotropic, so the same matrix acts
// on x and on y, whatever the fibre angle of the section.
//
// - Consistent mass: M_e = integral of N^T (area density) N over the element; for a
//   quadrilateral by its 2 x 2 Gauss points (exact for the bilinear shape functions on any convex
//   quadrilateral), for a triangle in closed form, (area density) A / 12 [2 1 1; 1 2 1; 1 1 2].
// - Lumped mass: the row sums of the consistent matrix on the diagonal. For these elements every
//   row sum is positive (N_a > 0 at every Gauss point), the element's total mass is kept, and a
//   triangle puts a third of its mass on each corner.
//
// Modal analysis solves K phi = omega^2 M phi over the unknowns that are not imposed, with SLEPc
// (generalised symmetric, shift-and-invert about 0 through the factorisation by MUMPS). Transient
// analysis integrates M a + C v + f_int(u) = f(t) by Newmark's method (Dynamic.cpp).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace zdx::membrane {

enum class MassKind { consistent, lumped };

// What a modal analysis asks for.
struct ModeSettings {
  int count = 1;
  MassKind mass = MassKind::consistent;
  // SLEPc's and PETSc's own options (-eps_type, -eps_tol, -st_ksp_type, ...), set for this analysis.
  std::string options;
};

// What a transient analysis asks for. Every time is checked by the caller (the step times increase
// from the start); the engine checks them again and refuses what it cannot integrate.
struct DynamicSettings {
  // The start time, then the time of every step, increasing.
  std::vector<double> times;
  // The factors of the model's loads (nodal forces and tractions) and imposed displacements at a
  // time; 1 at every time when not given.
  std::function<double(double)> loadFactor;
  std::function<double(double)> imposedFactor;
  // Newmark's parameters: average acceleration (gamma 1/2, beta 1/4) by default.
  double gamma = 0.5;
  double beta = 0.25;
  // Rayleigh damping C = alphaM M + betaK K, with K the tangent at the start.
  double alphaM = 0;
  double betaK = 0;
  MassKind mass = MassKind::consistent;
  // Start from the last static solution (at rest) instead of from rest at zero displacement.
  bool fromSolution = false;
  // A step has converged when the largest out-of-balance force of the free unknowns is at most
  // `tolerance` times the largest of the forces in balance (applied, inertia, damping, and the
  // internal forces as the sum of the magnitudes of the element forces at a node, the scale of
  // their rounding),
  // or when the last correction moved no free unknown by more than `tolerance` times the largest
  // displacement (the balance of a solve is then as close as its rounding lets it be).
  double tolerance = 1e-10;
  int maxIterations = 25;
  // The nodes (tags) whose displacements, velocities and accelerations every row records.
  std::vector<int> recordNodes;
  // Called with each row: row 0 is the start, then one per step; values in the order of the
  // columns of dynamicColumns.
  std::function<void(const double* row)> onRow;
  // Called after the start and after each converged step with the step (0 for the start), its
  // time, and the displacements, velocities and accelerations of every node (2 per node, node
  // order; of a divided model the nodes this process holds, those of nodeData()): for writing the
  // states. Called on every process.
  std::function<void(int step, double time, const std::vector<double>& u, const std::vector<double>& v,
                     const std::vector<double>& a)>
      onState;
  // PETSc's own options for the solver of the effective system.
  std::string petscOptions;
};

// What a transient analysis did.
struct DynamicFigures {
  long steps = 0;
  long iterations = 0;     // corrections over all steps
  int factorisations = 0;  // of the effective matrix
  int tangents = 0;        // tangent assemblies
  double seconds = 0;
};

// The columns of a transient analysis's rows: "time", then for each recorded node N "ux_N",
// "uy_N", "vx_N", "vy_N", "ax_N", "ay_N", then "kinetic" (1/2 v.M v) and "strain"
// (1/2 u.f_int(u), the elastic energy of elastic sections).
inline std::vector<std::string> dynamicColumns(const std::vector<int>& recordNodes) {
  std::vector<std::string> columns{"time"};
  for (const int node : recordNodes) {
    for (const char* name : {"ux_", "uy_", "vx_", "vy_", "ax_", "ay_"})
      columns.push_back(name + std::to_string(node));
  }
  columns.emplace_back("kinetic");
  columns.emplace_back("strain");
  return columns;
}

// Whether a Newmark pair is unconditionally stable for a linear undamped model:
// gamma >= 1/2 and beta >= gamma / 2.
inline bool newmarkUnconditionallyStable(double gamma, double beta) { return gamma >= 0.5 && 2 * beta >= gamma; }

}  // namespace zdx::membrane
