// A load history for one section: the times of its steps, and for each of the eight components
// either an imposed deformation, an imposed resultant, or neither (deformation 0). Running it
// drives the section through its operation table as a host's element does at one point: trial
// deformation in, resultant and tangent out, commit at the end of each converged step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/history/Columns.h"
#include "host/history/HistoryError.h"
#include "host/history/StepTimes.h"
#include "host/history/TimeFunction.h"

namespace zdx::history {

enum class Control { none, deformation, resultant };

// When the resultant-controlled components are in equilibrium: every |imposed − answered| at most
// absolute + relative·scale, where the scale of a component is the largest magnitude among the
// resultants of its kind (membrane forces N, moments M, transverse shear forces Q) at the step,
// imposed or answered. The answered ones count so that a test whose imposed resultants are all
// zero (uniaxial stress) still has a tolerance in the units of the run; kinds are kept apart
// because their units differ.
struct Tolerance {
  double absolute = 0.0;
  double relative = 1e-10;
};

class HistoryPlan {
 public:
  explicit HistoryPlan(StepTimes times) : stepTimes(std::move(times)) {}

  // Imposes the deformation or the resultant of component 0 <= i < 8. Throws HistoryError when the
  // component already has an imposed deformation or resultant.
  void impose(int component, Control control, TimeFunction function);

  const StepTimes& times() const { return stepTimes; }
  Control control(int component) const { return controls[static_cast<std::size_t>(component)]; }
  const TimeFunction& function(int component) const { return functions[static_cast<std::size_t>(component)]; }
  // How many components have an imposed resultant.
  int resultantCount() const;

  Tolerance tolerance;
  // Newton corrections allowed per step before the step counts as not converged.
  int maxIterations = 25;
  // The section's fibre angle in degrees (counter-clockwise from the history's x axis to material
  // direction 1): the imposed and recorded components are in the history's axes, turned into the
  // section's material axes and back (host/FibreRotation.h). 0 turns nothing.
  double angle = 0.0;

 private:
  StepTimes stepTimes;
  std::array<Control, componentCount> controls{};
  std::array<TimeFunction, componentCount> functions{};
};

// Where a running history hands its rows: row 0 is the initial state (at the start time), then one
// row per step, each `columnCount` values in the order of columnNames. The values are read before
// the call returns. Whatever a sink throws stops the history after the committed step.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void row(std::int64_t index, const double* values) = 0;
};

// Hands every row to each of several sinks, in the order they were added.
class SinkList : public RowSink {
 public:
  void add(RowSink& sink) { sinks.push_back(&sink); }
  void row(std::int64_t index, const double* values) override {
    for (RowSink* sink : sinks) sink->row(index, values);
  }

 private:
  std::vector<RowSink*> sinks;
};

// A step that did not reach equilibrium. Every row before it has gone to the sink.
class StepFailure : public HistoryError {
 public:
  StepFailure(const std::string& message, std::int64_t failedStep, double failedTime, double lastResidual,
              int iterationCount)
      : HistoryError(message),
        step(failedStep),
        time(failedTime),
        residual(lastResidual),
        iterations(iterationCount) {}
  std::int64_t step;
  double time;
  double residual;
  int iterations;
};

struct RunSummary {
  std::int64_t rows = 0;
  // Newton corrections over the whole run, and the most in one step.
  std::int64_t iterations = 0;
  int mostIterations = 0;
};

// Runs `plan` on `section` (eight components). Before the first step, a resultant-controlled set
// whose tangent block is singular at the initial state is refused with a HistoryError naming the
// components, and the section's trial deformation is put back as it was. A step that does not
// converge throws StepFailure, after putting the section back to its last converged deformation
// and reverting it to its last commit.
RunSummary run(Section& section, const HistoryPlan& plan, RowSink& sink);

}  // namespace zdx::history
