#include "host/history/History.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host/FibreRotation.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace zdx::history {

void HistoryPlan::impose(int component, Control control, TimeFunction function) {
  if (component < 0 || component >= componentCount) {
    throw HistoryError("component " + std::to_string(component) + " is not one of 0 to 7");
  }
  const auto at = static_cast<std::size_t>(component);
  if (control == Control::none) {
    controls[at] = Control::none;
    functions[at] = TimeFunction();
    return;
  }
  if (controls[at] != Control::none) {
    const bool same = controls[at] == control;
    const std::string given = std::string(control == Control::deformation ? deformationName(component)
                                                                          : resultantName(component));
    const std::string earlier = std::string(controls[at] == Control::deformation ? deformationName(component)
                                                                                 : resultantName(component));
    throw HistoryError(same ? given + " is imposed twice"
                            : "component " + std::to_string(component) + " has both " + earlier + " and " + given +
                                  " imposed: a component is either deformation- or resultant-controlled");
  }
  controls[at] = control;
  functions[at] = std::move(function);
}

int HistoryPlan::resultantCount() const {
  int count = 0;
  for (const Control control : controls) count += control == Control::resultant ? 1 : 0;
  return count;
}

namespace {

// The resultant-controlled components, whose deformations the steps solve for.
struct FreeSet {
  int count = 0;
  std::array<int, componentCount> index{};
  std::array<int, componentCount> kind{};
  // Where entry (i, j) of the block sits in the 8 × 8 tangent, stored column by column, for
  // blocks of up to three.
  std::array<int, 9> offset{};
};

std::string names(const FreeSet& set, const std::vector<bool>& pick) {
  std::string text;
  for (int k = 0; k < set.count; ++k) {
    if (!pick[static_cast<std::size_t>(k)]) continue;
    if (!text.empty()) text += ", ";
    text += resultantName(set.index[static_cast<std::size_t>(k)]);
  }
  return text;
}

// Copies n doubles one load at a time. The source was just written double by double (by the
// section, or by the step), and a wider load of two of those stores would wait for them to reach
// the cache instead of taking their values on the way: on the hot path of every step.
inline void copyEach(double* to, const double* from, int n) {
  const volatile double* source = from;
  for (int i = 0; i < n; ++i) to[i] = source[i];
}

// Two adjacent doubles, stored with one write.
using Pair = double __attribute__((vector_size(16)));

// Copies an even n doubles, read one at a time (as copyEach) and written two at a time: the
// section reads a trial deformation two doubles at a load, and those loads take their values
// straight from stores of the same width.
inline void copyAsPairs(double* to, const double* from, int n) {
  const volatile double* source = from;
  for (int i = 0; i < n; i += 2) {
    const Pair pair = {source[i], source[i + 1]};
    std::memcpy(to + i, &pair, sizeof pair);
  }
}

[[gnu::always_inline]] inline void readResultant(Section& section, double* out) {
  const Vector& answered = section.getResultant();
  if (answered.size != componentCount || answered.data == nullptr) {
    throw HistoryError("the section answered a resultant of " + std::to_string(answered.size) +
                       " values instead of 8");
  }
  copyEach(out, answered.data, componentCount);
}

[[gnu::always_inline]] inline const Matrix& readTangent(Section& section) {
  const Matrix& tangent = section.getSectionTangent();
  if (tangent.rows != componentCount || tangent.cols != componentCount || tangent.data == nullptr) {
    throw HistoryError("the section answered a tangent of " + std::to_string(tangent.rows) + " x " +
                       std::to_string(tangent.cols) + " instead of 8 x 8");
  }
  return tangent;
}

inline double larger(double a, double b) { return a > b ? a : b; }

// Solves K_FF·x = b for the M × M free block of the 8 × 8 `tangent` (column by column) by Gaussian
// elimination with partial pivoting; false when a pivot is not finite or at most the block's
// rounding level. M is fixed so that the loops unroll: a step's solve is on its hot path.
template <int M>
bool solveFixed(const double* tangent, const int* index, const double* b, double* x) {
  double a[M][M + 1];
  double largest = 0.0;
  for (int i = 0; i < M; ++i) {
    for (int j = 0; j < M; ++j) {
      a[i][j] = tangent[index[j] * componentCount + index[i]];
      largest = larger(largest, std::fabs(a[i][j]));
    }
    a[i][M] = b[i];
  }
  const double floor = largest * (16.0 * M * std::numeric_limits<double>::epsilon());
  // One division per pivot: the rows below and the back substitution multiply by its reciprocal,
  // which keeps the divisions off the chain of dependent operations.
  double reciprocal[M];
  for (int k = 0; k < M; ++k) {
    int pivot = k;
    for (int i = k + 1; i < M; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    }
    if (!std::isfinite(a[pivot][k]) || !(std::fabs(a[pivot][k]) > floor)) return false;
    if (pivot != k) {
      for (int j = k; j <= M; ++j) std::swap(a[k][j], a[pivot][j]);
    }
    reciprocal[k] = 1.0 / a[k][k];
    for (int i = k + 1; i < M; ++i) {
      const double factor = a[i][k] * reciprocal[k];
      for (int j = k; j <= M; ++j) a[i][j] -= factor * a[k][j];
    }
  }
  for (int i = M - 1; i >= 0; --i) {
    double sum = a[i][M];
    for (int j = i + 1; j < M; ++j) sum -= a[i][j] * x[j];
    x[i] = sum * reciprocal[i];
  }
  return true;
}

// The same for one, two or three components by the adjugate: every entry in a register, one
// division. Newton's next residual corrects what this loses to rounding against elimination;
// the singular test asks |det| to stand clear of the rounding of its own products, bounded by
// the product of the rows' absolute sums.
template <int M>
bool solveSmall(const double* tangent, const FreeSet& set, const double* b, double* x) {
  const auto at = [&](int i, int j) { return tangent[set.offset[static_cast<std::size_t>(3 * i + j)]]; };
  constexpr double roundingLevel = 32.0 * std::numeric_limits<double>::epsilon();
  if constexpr (M == 1) {
    const double a = at(0, 0);
    if (!std::isfinite(a) || a == 0.0) return false;
    x[0] = b[0] / a;
    return true;
  }
  if constexpr (M == 2) {
    const double a00 = at(0, 0), a01 = at(0, 1), a10 = at(1, 0), a11 = at(1, 1);
    const double det = a00 * a11 - a01 * a10;
    const double bound = (std::fabs(a00) + std::fabs(a01)) * (std::fabs(a10) + std::fabs(a11));
    if (!std::isfinite(det) || !(std::fabs(det) > roundingLevel * bound)) return false;
    const double r = 1.0 / det;
    x[0] = (a11 * b[0] - a01 * b[1]) * r;
    x[1] = (a00 * b[1] - a10 * b[0]) * r;
    return true;
  } else {
    const double a00 = at(0, 0), a01 = at(0, 1), a02 = at(0, 2);
    const double a10 = at(1, 0), a11 = at(1, 1), a12 = at(1, 2);
    const double a20 = at(2, 0), a21 = at(2, 1), a22 = at(2, 2);
    const double c00 = a11 * a22 - a12 * a21;
    const double c01 = a12 * a20 - a10 * a22;
    const double c02 = a10 * a21 - a11 * a20;
    const double det = a00 * c00 + a01 * c01 + a02 * c02;
    const double bound = (std::fabs(a00) + std::fabs(a01) + std::fabs(a02)) *
                         (std::fabs(a10) + std::fabs(a11) + std::fabs(a12)) *
                         (std::fabs(a20) + std::fabs(a21) + std::fabs(a22));
    if (!std::isfinite(det) || !(std::fabs(det) > roundingLevel * bound)) return false;
    const double r = 1.0 / det;
    x[0] = (c00 * b[0] + (a02 * a21 - a01 * a22) * b[1] + (a01 * a12 - a02 * a11) * b[2]) * r;
    x[1] = (c01 * b[0] + (a00 * a22 - a02 * a20) * b[1] + (a02 * a10 - a00 * a12) * b[2]) * r;
    x[2] = (c02 * b[0] + (a01 * a20 - a00 * a21) * b[1] + (a00 * a11 - a01 * a10) * b[2]) * r;
    return true;
  }
}

// By elimination with pivoting for any size: the test of the initial state, and the steps of more
// than three resultant-controlled components.
bool solveByElimination(const Matrix& tangent, const FreeSet& set, const double* b, double* x) {
  const int* index = set.index.data();
  switch (set.count) {
    case 1:
      return solveFixed<1>(tangent.data, index, b, x);
    case 2:
      return solveFixed<2>(tangent.data, index, b, x);
    case 3:
      return solveFixed<3>(tangent.data, index, b, x);
    case 4:
      return solveFixed<4>(tangent.data, index, b, x);
    case 5:
      return solveFixed<5>(tangent.data, index, b, x);
    case 6:
      return solveFixed<6>(tangent.data, index, b, x);
    case 7:
      return solveFixed<7>(tangent.data, index, b, x);
    case 8:
      return solveFixed<8>(tangent.data, index, b, x);
    default:
      return true;
  }
}

// A step's Newton correction; M is the number of resultant-controlled components, or -1 for a
// number known only at run time.
template <int M>
bool solveBlock(const Matrix& tangent, const FreeSet& set, const double* b, double* x) {
  if constexpr (M >= 1 && M <= 3) {
    return solveSmall<M>(tangent.data, set, b, x);
  } else {
    return solveByElimination(tangent, set, b, x);
  }
}

// Refuses a free set whose block has no inverse, naming the components without any stiffness.
void requireRegularBlock(const Matrix& tangent, const FreeSet& set) {
  double b[componentCount] = {};
  double x[componentCount];
  if (solveByElimination(tangent, set, b, x)) return;
  std::vector<bool> all(static_cast<std::size_t>(set.count), true);
  std::vector<bool> stiffless(static_cast<std::size_t>(set.count), false);
  bool anyStiffless = false;
  for (int i = 0; i < set.count; ++i) {
    bool zero = true;
    for (int j = 0; j < set.count; ++j) {
      if (tangent(set.index[static_cast<std::size_t>(i)], set.index[static_cast<std::size_t>(j)]) != 0.0)
        zero = false;
    }
    stiffless[static_cast<std::size_t>(i)] = zero;
    anyStiffless = anyStiffless || zero;
  }
  std::string message = "the tangent block of the resultant-controlled components " + names(set, all) +
                        " is singular";
  if (anyStiffless) message += ": the section has no stiffness in " + names(set, stiffless);
  message += "; impose the deformation of ";
  message += anyStiffless ? "those components" : "some of them";
  message += " instead";
  throw HistoryError(message);
}

// 0 for the membrane forces, 1 for the moments, 2 for the transverse shear forces.
int kindOf(int component) { return component < 3 ? 0 : component < 6 ? 1 : 2; }

[[gnu::always_inline]] inline void setTrial(Section& section, Vector& trial, const double* values) {
  copyAsPairs(trial.data, values, componentCount);
  const int status = section.setTrialSectionDeformation(trial);
  if (status < 0) {
    throw HistoryError("setting the trial deformation failed with status " + std::to_string(status));
  }
}

}  // namespace

RunSummary run(Section& section, const HistoryPlan& plan, RowSink& sink) {
  const int components = section.getComponentCount();
  if (components != componentCount) {
    throw HistoryError("the section has " + std::to_string(components) +
                       " components; a history drives sections of eight (membrane, bending, "
                       "transverse shear)");
  }
  FreeSet free;
  for (int i = 0; i < componentCount; ++i) {
    if (plan.control(i) == Control::resultant) free.index[static_cast<std::size_t>(free.count++)] = i;
  }
  Vector trial(componentCount);
  if (trial.size != componentCount) throw HistoryError("no memory for the trial deformation");

  // With a fibre angle, the section sees its deformation in its material axes and its answers
  // are turned back into the history's axes (a tangent copied into `turned`).
  const Rotation rotation = Rotation::of(plan.angle);
  const bool rotating = !rotation.identity;
  std::unique_ptr<Matrix> turned;
  if (rotating) {
    turned = std::make_unique<Matrix>(componentCount, componentCount);
    if (turned->data == nullptr) throw HistoryError("no memory for the turned tangent");
  }
  const auto trialOf = [&](const double* values) {
    if (!rotating) return setTrial(section, trial, values);
    double material[componentCount];
    rotation.sectionToMaterial(values, material);
    setTrial(section, trial, material);
  };
  const auto resultantOf = [&](double* out) {
    if (!rotating) return readResultant(section, out);
    double material[componentCount];
    readResultant(section, material);
    rotation.sectionToGlobal(material, out);
  };
  const auto tangentOf = [&]() -> const Matrix& {
    if (!rotating) return readTangent(section);
    rotation.sectionTangentToGlobal(readTangent(section).data, turned->data);
    return *turned;
  };

  // The row being solved: its time, deformation and resultant, handed to the sink as it is.
  double row[columnCount] = {};
  double* const deformation = row + 1;
  double* const resultant = row + 1 + componentCount;
  double target[componentCount] = {};
  double converged[componentCount] = {};
  std::array<std::size_t, componentCount> cursor{};
  const Tolerance tolerance = plan.tolerance;
  const int maxIterations = plan.maxIterations;

  // The imposed components and their functions, listed once: the steps walk only these.
  int imposedCount = 0;
  std::array<double*, componentCount> imposedInto{};
  std::array<const TimeFunction*, componentCount> imposedFunction{};
  for (int i = 0; i < componentCount; ++i) {
    if (plan.control(i) == Control::none) continue;
    const auto k = static_cast<std::size_t>(imposedCount++);
    imposedInto[k] = plan.control(i) == Control::deformation ? &deformation[i] : &target[i];
    imposedFunction[k] = &plan.function(i);
  }
  assert(free.count >= 0 && free.count <= componentCount && "at most one resultant control per component");
  for (int k = 0; k < free.count; ++k) {
    assert(free.index[static_cast<std::size_t>(k)] >= 0 &&
           free.index[static_cast<std::size_t>(k)] < componentCount &&
           (k == 0 || free.index[static_cast<std::size_t>(k - 1)] < free.index[static_cast<std::size_t>(k)]) &&
           "the resultant-controlled components are listed once each, in order");
  }
  for (int k = 0; k < free.count; ++k)
    free.kind[static_cast<std::size_t>(k)] = kindOf(free.index[static_cast<std::size_t>(k)]);
  for (int i = 0; i < free.count && i < 3; ++i) {
    for (int j = 0; j < free.count && j < 3; ++j) {
      free.offset[static_cast<std::size_t>(3 * i + j)] = free.index[static_cast<std::size_t>(j)] * componentCount +
                                                         free.index[static_cast<std::size_t>(i)];
    }
  }
  // The largest imposed resultant of each kind at the step.
  double targetScale[3] = {0.0, 0.0, 0.0};

  const auto impose = [&](double t) {
    for (int k = 0; k < imposedCount; ++k) {
      const auto at = static_cast<std::size_t>(k);
      *imposedInto[at] = imposedFunction[at]->at(t, cursor[at]);
    }
    targetScale[0] = targetScale[1] = targetScale[2] = 0.0;
    for (int k = 0; k < free.count; ++k) {
      const auto at = static_cast<std::size_t>(k);
      targetScale[free.kind[at]] = larger(targetScale[free.kind[at]], std::fabs(target[free.index[at]]));
    }
  };

  // The initial state, checked before anything is committed.
  const double start = plan.times().start();
  impose(start);
  if (free.count > 0) {
    const Vector& held = section.getDeformation();
    std::vector<double> before;
    if (held.size > 0 && held.data != nullptr) before.assign(held.data, held.data + held.size);
    trialOf(deformation);
    try {
      requireRegularBlock(tangentOf(), free);
    } catch (...) {
      Vector restored(static_cast<int>(before.size()));
      if (restored.size == static_cast<int>(before.size())) {
        for (std::size_t i = 0; i < before.size(); ++i) restored(static_cast<int>(i)) = before[i];
        section.setTrialSectionDeformation(restored);
      }
      throw;
    }
  }

  RunSummary summary;
  const auto fail = [&](std::int64_t step, double t, const std::string& why, double residual, int iterations) {
    // Back to the last converged state, as a host does after a failed step.
    if (rotating) {
      rotation.sectionToMaterial(converged, trial.data);
    } else {
      copyEach(trial.data, converged, componentCount);
    }
    section.setTrialSectionDeformation(trial);
    section.revertToCommitted();
    const std::string where = step == 0 ? "the initial state (time " + shown(t) + ")"
                                        : "step " + std::to_string(step) + " (time " + shown(t) + ")";
    throw StepFailure(where + " did not converge: " + why, step, t, residual, iterations);
  };

  // Solves one state at time t and hands out its row. M is free.count when it is 0 to 3, so that
  // the loops over the resultant-controlled components unroll; -1 otherwise.
  const auto solve = [&]<int M>(std::int64_t step, double t) {
    const int m = M >= 0 ? M : free.count;
    impose(t);
    int iterations = 0;
    for (;;) {
      trialOf(deformation);
      resultantOf(resultant);
      if (m == 0) break;
      double correction[componentCount];
      double residual[componentCount];
      for (int k = 0; k < m; ++k) {
        const int i = free.index[static_cast<std::size_t>(k)];
        residual[k] = target[i] - resultant[i];
      }
      // The scale of each kind of resultant at this state: the largest answered or imposed. The
      // kinds are the ranges 0-2, 3-5 and 6-7; each is worked out in registers.
      const double scaleN = larger(
          targetScale[0],
          larger(std::fabs(resultant[0]), larger(std::fabs(resultant[1]), std::fabs(resultant[2]))));
      const double scaleM = larger(
          targetScale[1],
          larger(std::fabs(resultant[3]), larger(std::fabs(resultant[4]), std::fabs(resultant[5]))));
      const double scaleQ = larger(targetScale[2], larger(std::fabs(resultant[6]), std::fabs(resultant[7])));
      const double allowedOf[3] = {tolerance.absolute + tolerance.relative * scaleN,
                                   tolerance.absolute + tolerance.relative * scaleM,
                                   tolerance.absolute + tolerance.relative * scaleQ};
      bool met = true;
      for (int k = 0; k < m; ++k) {
        if (!(std::fabs(residual[k]) <= allowedOf[free.kind[static_cast<std::size_t>(k)]])) met = false;
      }
      if (met) break;
      for (int k = 0; k < m; ++k) {
        if (!std::isfinite(residual[k])) {
          const int i = free.index[static_cast<std::size_t>(k)];
          fail(step, t,
               "the section answers " + std::string(resultantName(i)) + " = " + shown(resultant[i]) + " after " +
                   std::to_string(iterations) + " iterations",
               residual[k], iterations);
        }
      }
      if (iterations >= maxIterations) {
        // The component furthest outside its tolerance names the failure.
        double worst = 0.0;
        double worstRatio = -1.0;
        double worstAllowed = 0.0;
        int worstAt = free.index[0];
        for (int k = 0; k < m; ++k) {
          const double allowed = allowedOf[free.kind[static_cast<std::size_t>(k)]];
          const double size = std::fabs(residual[k]);
          const double ratio = allowed > 0.0 ? size / allowed : (size > 0.0 ? INFINITY : 0.0);
          if (ratio > worstRatio) {
            worstRatio = ratio;
            worst = size;
            worstAllowed = allowed;
            worstAt = free.index[static_cast<std::size_t>(k)];
          }
        }
        fail(step, t,
             "residual " + shown(worst) + " in " + std::string(resultantName(worstAt)) + " after " +
                 std::to_string(iterations) + " iterations (tolerance " + shown(worstAllowed) + ")",
             worst, iterations);
      }
      if (!solveBlock<M>(tangentOf(), free, residual, correction)) {
        fail(step, t,
             "the tangent block of the resultant-controlled components is singular after " +
                 std::to_string(iterations) + " iterations",
             residual[0], iterations);
      }
      for (int k = 0; k < m; ++k) deformation[free.index[static_cast<std::size_t>(k)]] += correction[k];
      ++iterations;
    }
    const int status = section.commitTrial();
    if (status < 0)
      throw HistoryError("commit failed with status " + std::to_string(status) + " at step " +
                         std::to_string(step));
    copyEach(converged, deformation, componentCount);
    summary.iterations += iterations;
    if (iterations > summary.mostIterations) summary.mostIterations = iterations;
    row[0] = t;
    sink.row(step, row);
    ++summary.rows;
  };

  // Every state, with the count of resultant-controlled components fixed for the whole walk.
  const auto walk = [&]<int M>() {
    solve.template operator()<M>(0, start);
    std::int64_t step = 0;
    double from = start;
    for (const StepTimes::Segment& segment : plan.times().segments()) {
      // Each step's time is worked out one step ahead, so that its division overlaps the work of
      // the step before instead of delaying its own.
      double next = StepTimes::timeOf(from, segment.end, 1, segment.steps);
      for (std::int64_t j = 1; j <= segment.steps; ++j) {
        const double t = next;
        if (j < segment.steps) next = StepTimes::timeOf(from, segment.end, j + 1, segment.steps);
        solve.template operator()<M>(++step, t);
      }
      from = segment.end;
    }
  };
  switch (free.count) {
    case 0:
      walk.template operator()<0>();
      break;
    case 1:
      walk.template operator()<1>();
      break;
    case 2:
      walk.template operator()<2>();
      break;
    case 3:
      walk.template operator()<3>();
      break;
    default:
      walk.template operator()<-1>();
      break;
  }
  return summary;
}

}  // namespace zdx::history
