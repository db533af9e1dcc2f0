#include "host/history/History.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace zdx::history {

void HistorySpec::impose(int component, Control control, TimeFunction function) {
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
    const std::string earlier = std::string(controls[at] == Control::deformation
                                                ? deformationName(component)
                                                : resultantName(component));
    throw HistoryError(same ? given + " is imposed twice"
                            : "component " + std::to_string(component) + " has both " + earlier + " and " +
                                  given + " imposed: a component is either deformation- or resultant-controlled");
  }
  controls[at] = control;
  functions[at] = std::move(function);
}

int HistorySpec::resultantCount() const {
  int count = 0;
  for (const Control control : controls) count += control == Control::resultant ? 1 : 0;
  return count;
}

double HistorySpec::largestImposedResultant() const {
  double largest = 0.0;
  for (int i = 0; i < componentCount; ++i) {
    if (control(i) == Control::resultant) largest = std::fmax(largest, function(i).largestMagnitude());
  }
  return largest;
}

namespace {

// The resultant-controlled components, whose deformations the steps solve for.
struct FreeSet {
  int count = 0;
  std::array<int, componentCount> index{};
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

void readResultant(Section& section, double* out) {
  const Vector& answered = section.getResultant();
  if (answered.size != componentCount || answered.data == nullptr) {
    throw HistoryError("the section answered a resultant of " + std::to_string(answered.size) +
                       " values instead of 8");
  }
  std::memcpy(out, answered.data, sizeof(double) * componentCount);
}

const Matrix& readTangent(Section& section) {
  const Matrix& tangent = section.getSectionTangent();
  if (tangent.rows != componentCount || tangent.cols != componentCount || tangent.data == nullptr) {
    throw HistoryError("the section answered a tangent of " + std::to_string(tangent.rows) + " x " +
                       std::to_string(tangent.cols) + " instead of 8 x 8");
  }
  return tangent;
}

// Solves K_FF·x = b for the free block of `tangent` by Gaussian elimination with partial pivoting;
// false when a pivot is not finite or at most the block's rounding level.
bool solveBlock(const Matrix& tangent, const FreeSet& set, const double* b, double* x) {
  const int m = set.count;
  double a[componentCount][componentCount + 1];
  double largest = 0.0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      a[i][j] = tangent(set.index[static_cast<std::size_t>(i)], set.index[static_cast<std::size_t>(j)]);
      largest = std::fmax(largest, std::fabs(a[i][j]));
    }
    a[i][m] = b[i];
  }
  const double floor = largest * (16.0 * m * std::numeric_limits<double>::epsilon());
  for (int k = 0; k < m; ++k) {
    int pivot = k;
    for (int i = k + 1; i < m; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    }
    if (!std::isfinite(a[pivot][k]) || !(std::fabs(a[pivot][k]) > floor)) return false;
    if (pivot != k) {
      for (int j = k; j <= m; ++j) std::swap(a[k][j], a[pivot][j]);
    }
    for (int i = k + 1; i < m; ++i) {
      const double factor = a[i][k] / a[k][k];
      for (int j = k; j <= m; ++j) a[i][j] -= factor * a[k][j];
    }
  }
  for (int i = m - 1; i >= 0; --i) {
    double sum = a[i][m];
    for (int j = i + 1; j < m; ++j) sum -= a[i][j] * x[j];
    x[i] = sum / a[i][i];
  }
  return true;
}

// Refuses a free set whose block has no inverse, naming the components without any stiffness.
void requireRegularBlock(const Matrix& tangent, const FreeSet& set) {
  double b[componentCount] = {};
  double x[componentCount];
  if (solveBlock(tangent, set, b, x)) return;
  std::vector<bool> all(static_cast<std::size_t>(set.count), true);
  std::vector<bool> stiffless(static_cast<std::size_t>(set.count), false);
  bool anyStiffless = false;
  for (int i = 0; i < set.count; ++i) {
    bool zero = true;
    for (int j = 0; j < set.count; ++j) {
      if (tangent(set.index[static_cast<std::size_t>(i)], set.index[static_cast<std::size_t>(j)]) != 0.0) zero = false;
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

void setTrial(Section& section, Vector& trial, const double* values) {
  std::memcpy(trial.data, values, sizeof(double) * componentCount);
  const int status = section.setTrialSectionDeformation(trial);
  if (status < 0) {
    throw HistoryError("setting the trial deformation failed with status " + std::to_string(status));
  }
}

}  // namespace

RunSummary run(Section& section, const HistorySpec& spec, RowSink& sink) {
  const int components = section.getComponentCount();
  if (components != componentCount) {
    throw HistoryError("the section has " + std::to_string(components) +
                       " components; a history drives sections of eight (membrane, bending, "
                       "transverse shear)");
  }
  FreeSet free;
  for (int i = 0; i < componentCount; ++i) {
    if (spec.control(i) == Control::resultant) free.index[static_cast<std::size_t>(free.count++)] = i;
  }
  Vector trial(componentCount);
  if (trial.size != componentCount) throw HistoryError("no memory for the trial deformation");

  double deformation[componentCount] = {};
  double target[componentCount] = {};
  double resultant[componentCount] = {};
  double converged[componentCount] = {};
  double row[columnCount];
  std::array<std::size_t, componentCount> cursor{};
  const Tolerance tolerance = spec.tolerance;
  const int maxIterations = spec.maxIterations;

  const auto impose = [&](double t) {
    for (int i = 0; i < componentCount; ++i) {
      const auto at = static_cast<std::size_t>(i);
      switch (spec.control(i)) {
        case Control::deformation:
          deformation[i] = spec.function(i).at(t, cursor[at]);
          break;
        case Control::resultant:
          target[i] = spec.function(i).at(t, cursor[at]);
          break;
        case Control::none:
          break;
      }
    }
  };

  // The initial state, checked before anything is committed.
  const double start = spec.times().start();
  impose(start);
  if (free.count > 0) {
    const Vector& held = section.getDeformation();
    std::vector<double> before;
    if (held.size > 0 && held.data != nullptr) before.assign(held.data, held.data + held.size);
    setTrial(section, trial, deformation);
    try {
      requireRegularBlock(readTangent(section), free);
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
  const auto fail = [&](std::int64_t step, double t, const std::string& why, double residual,
                        int iterations) {
    // Back to the last converged state, as a host does after a failed step.
    std::memcpy(trial.data, converged, sizeof converged);
    section.setTrialSectionDeformation(trial);
    section.revertToCommitted();
    const std::string where = step == 0 ? "the initial state (time " + shown(t) + ")"
                                        : "step " + std::to_string(step) + " (time " + shown(t) + ")";
    throw StepFailure(where + " did not converge: " + why, step, t, residual, iterations);
  };

  // Solves one state at time t and hands out its row.
  const auto solve = [&](std::int64_t step, double t) {
    impose(t);
    int iterations = 0;
    for (;;) {
      setTrial(section, trial, deformation);
      readResultant(section, resultant);
      if (free.count == 0) break;
      double correction[componentCount];
      double residual[componentCount];
      for (int k = 0; k < free.count; ++k) {
        const int i = free.index[static_cast<std::size_t>(k)];
        residual[k] = target[i] - resultant[i];
        if (!std::isfinite(residual[k])) {
          fail(step, t,
               "the section answers " + std::string(resultantName(i)) + " = " + shown(resultant[i]) + " after " +
                   std::to_string(iterations) + " iterations",
               residual[k], iterations);
        }
      }
      // The scale of each kind of resultant at this state.
      double scale[3] = {0.0, 0.0, 0.0};
      for (int i = 0; i < componentCount; ++i) {
        double& kind = scale[kindOf(i)];
        kind = std::fmax(kind, std::fabs(resultant[i]));
        if (spec.control(i) == Control::resultant) kind = std::fmax(kind, std::fabs(target[i]));
      }
      bool met = true;
      double worst = 0.0;
      double worstRatio = -1.0;
      double worstAllowed = 0.0;
      int worstAt = free.index[0];
      for (int k = 0; k < free.count; ++k) {
        const int i = free.index[static_cast<std::size_t>(k)];
        const double allowed = tolerance.absolute + tolerance.relative * scale[kindOf(i)];
        const double size = std::fabs(residual[k]);
        if (!(size <= allowed)) met = false;
        const double ratio = allowed > 0.0 ? size / allowed : (size > 0.0 ? INFINITY : 0.0);
        if (ratio > worstRatio) {
          worstRatio = ratio;
          worst = size;
          worstAllowed = allowed;
          worstAt = i;
        }
      }
      if (met) break;
      if (iterations >= maxIterations) {
        fail(step, t,
             "residual " + shown(worst) + " in " + std::string(resultantName(worstAt)) + " after " +
                 std::to_string(iterations) + " iterations (tolerance " + shown(worstAllowed) + ")",
             worst, iterations);
      }
      if (!solveBlock(readTangent(section), free, residual, correction)) {
        fail(step, t,
             "the tangent block of the resultant-controlled components is singular after " +
                 std::to_string(iterations) + " iterations (residual " + shown(worst) + ")",
             worst, iterations);
      }
      for (int k = 0; k < free.count; ++k) deformation[free.index[static_cast<std::size_t>(k)]] += correction[k];
      ++iterations;
    }
    const int status = section.commitTrial();
    if (status < 0) throw HistoryError("commit failed with status " + std::to_string(status) + " at step " + std::to_string(step));
    std::memcpy(converged, deformation, sizeof converged);
    summary.iterations += iterations;
    if (iterations > summary.mostIterations) summary.mostIterations = iterations;
    row[0] = t;
    std::memcpy(row + 1, deformation, sizeof deformation);
    std::memcpy(row + 1 + componentCount, resultant, sizeof resultant);
    sink.row(step, row);
    ++summary.rows;
  };

  solve(0, start);
  std::int64_t step = 0;
  double from = start;
  for (const StepTimes::Segment& segment : spec.times().segments()) {
    for (std::int64_t j = 1; j <= segment.steps; ++j) {
      solve(++step, StepTimes::timeOf(from, segment.end, j, segment.steps));
    }
    from = segment.end;
  }
  return summary;
}

}  // namespace zdx::history
