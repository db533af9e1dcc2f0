// Whole PETSc vectors on every process, and the direct solver of the dynamic analyses.
#pragma once

#include <petscksp.h>

#include <string>
#include <vector>

#include "host/membrane/Distribution.h"

namespace zdx::membrane {

// Collective: every entry of `v`, in its global order, on every process.
std::vector<double> gatherAll(Vec v);

// The same for many vectors of one layout: the scatter is made once, at the first gather.
class Gatherer {
 public:
  Gatherer() = default;
  ~Gatherer();
  Gatherer(const Gatherer&) = delete;
  Gatherer& operator=(const Gatherer&) = delete;
  // Collective: every entry of `v` in `out`, in its global order.
  void gather(Vec v, std::vector<double>& out);

 private:
  VecScatter scatter = nullptr;
  Vec whole = nullptr;
};

// From the global order of the unknowns (2 g + d for the node numbered g) to the node order
// (2 i + d for node i), and back.
void toNodeOrder(const Distribution& layout, const std::vector<double>& global, std::vector<double>& byNode);

// Sets the factorisation of `pc` to a Cholesky factorisation by MUMPS that counts null and
// negative pivots (unless PETSc's options already say otherwise), as the static solve does.
void chooseMumpsCholesky(KSP ksp);
// After the factorisation: throws ModelError naming `what` when MUMPS found null or negative
// pivots, which a mechanism or a stiffness that is not positive gives.
void checkPivots(KSP ksp, const std::string& what);

}  // namespace zdx::membrane
