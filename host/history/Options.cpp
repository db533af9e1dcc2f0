/*
 * Turns the options a front end filled in into a checked HistoryPlan, and chooses the table format
 * separately from the same options. Planning goes in a fixed order: step times, deformations,
 * resultants, tolerance, then iteration count, and the first refusal ends it with a HistoryError,
 * so one message is reported at a time. Messages quote the user's own text and take option
 * spellings from the caller. Nothing is kept between calls.
 */
#include "host/history/Options.h"

#include <cmath>
#include <utility>

#include "host/Format.h"
#include "host/history/Columns.h"
#include "host/history/HistoryError.h"
#include "host/history/TimeFunction.h"

namespace zdx::history {
namespace {

std::string nameOf(int component, bool resultants) {
  return std::string(resultants ? resultantName(component) : deformationName(component));
}

// The component is resolved first, so a bad index or name is reported before its function is read.
// An index and a name that resolve to the same component collide in plan.impose, which throws.
void imposeAll(HistoryPlan& plan, const std::vector<ImposedComponent>& given, Control control,
               const OptionSpelling& spelling) {
  for (const ImposedComponent& each : given) {
    const int component = componentOf(each, control, spelling);
    plan.impose(component, control, TimeFunction::fromList(each.function, functionName(each, control)));
  }
}

}  // namespace

int componentOf(const ImposedComponent& given, Control control, const OptionSpelling& spelling) {
  const bool resultants = control == Control::resultant;
  const std::string option = resultants ? spelling.resultant : spelling.deformation;
  if (given.index) {
    const long long index = *given.index;
    // The range is tested on the long long, before narrowing: 4294967296 cast first could become 0
    // and pass as a component.
    if (index < 0 || index >= componentCount) {
      throw HistoryError(option + ": component " + given.name + " is not one of 0 to 7");
    }
    return static_cast<int>(index);
  }
  const std::string& word = given.name;
  for (int i = 0; i < componentCount; ++i) {
    if (word == nameOf(i, resultants)) return i;
    // A name of the other kind gets its own message, saying which option it belongs under and
    // which name would fit here.
    if (word == nameOf(i, !resultants)) {
      throw HistoryError(option + ": " + zdx::quoted(word) + " names a " +
                         (resultants ? "deformation" : "resultant") + ": give it under " +
                         (resultants ? spelling.deformation : spelling.resultant) + ", or write " +
                         nameOf(i, resultants) + " here");
    }
  }
  std::string names;
  for (int i = 0; i < componentCount; ++i) names += ' ' + nameOf(i, resultants);
  throw HistoryError(option + ": unknown component " + zdx::quoted(word) + ": must be 0 to 7 or one of" + names);
}

// Repeats the range test because it can be called before componentOf has accepted the index; index
// 9 falls through to the text as given.
std::string functionName(const ImposedComponent& given, Control control) {
  // By index, the component's column name; by name, the name itself.
  if (given.index && *given.index >= 0 && *given.index < componentCount) {
    return "the function of " + nameOf(static_cast<int>(*given.index), control == Control::resultant);
  }
  return "the function of " + given.name;
}

HistoryPlan planOf(const HistoryOptions& options, const OptionSpelling& spelling) {
  if (!options.times) {
    throw HistoryError(std::string("the option ") + spelling.times + " is required, e.g. " +
                       spelling.timesExample);
  }
  // HistoryPlan has no default constructor, so the optional lets it be built inside the try while
  // outliving it. Only errors from the times then get the times option as prefix.
  std::optional<HistoryPlan> made;
  try {
    made.emplace(StepTimes::read(*options.times));
  } catch (const HistoryError& failure) {
    throw HistoryError(std::string(spelling.times) + ": " + failure.what());
  }
  HistoryPlan& plan = *made;
  imposeAll(plan, options.deformation, Control::deformation, spelling);
  imposeAll(plan, options.resultant, Control::resultant, spelling);

  if (options.tolerance) {
    const std::vector<double>& given = *options.tolerance;
    if (given.empty() || given.size() > 2) {
      throw HistoryError(std::string(spelling.tolerance) + " takes " + spelling.toleranceForm + ", but got " +
                         zdx::quoted(options.toleranceGiven));
    }
    plan.tolerance.absolute = given[0];
    // With one number the relative tolerance keeps the plan's default: {0.001} gives absolute
    // 0.001 and relative 1e-10.
    if (given.size() == 2) plan.tolerance.relative = given[1];
    const std::string problem = toleranceProblem(spelling.tolerance, plan.tolerance.absolute,
                                                 plan.tolerance.relative, options.toleranceGiven);
    if (!problem.empty()) throw HistoryError(problem);
  }
  if (options.iterations) {
    const std::string problem = iterationsProblem(spelling.iterations, *options.iterations,
                                                  options.iterationsGiven);
    if (!problem.empty()) throw HistoryError(problem);
    // The cast cannot overflow, since the count is now known to lie in 1 to mostIterations.
    plan.maxIterations = static_cast<int>(*options.iterations);
  }
  // Returning *made without the move would copy the plan, because it is not a plain local
  // variable.
  return std::move(*made);
}

TableFormat formatOf(const HistoryOptions& options, const OptionSpelling& spelling) {
  if (options.format) {
    if (*options.format == "csv") return TableFormat::csv;
    if (*options.format == "text") return TableFormat::text;
    throw HistoryError(std::string(spelling.format) + " must be text or csv, but got " +
                       zdx::quoted(*options.format));
  }
  const std::string path = options.output.value_or("");
  // An explicit format wins over the file name. The length test keeps size() - 4 from wrapping and
  // leaves a bare ".csv" as text; the match is case-sensitive, so "run.CSV" is text too.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0) return TableFormat::csv;
  return TableFormat::text;
}

std::string iterationsProblem(const std::string& option, long long count, const std::string& given) {
  if (count < 1) return option + " must be at least 1, but got " + zdx::quoted(given);
  if (count > mostIterations) {
    return option + " must be at most " + std::to_string(mostIterations) + ", but got " + zdx::quoted(given);
  }
  return {};
}

std::string toleranceProblem(const std::string& option, double absolute, double relative,
                             const std::string& given) {
  // NaN fails every >= comparison, so the negated tests refuse it; infinity passes them and is
  // stopped by isfinite.
  if (!(absolute >= 0.0) || !(relative >= 0.0) || !std::isfinite(absolute) || !std::isfinite(relative)) {
    return option + ": the tolerances must be finite and not negative, but got " + zdx::quoted(given);
  }
  return {};
}

}  // namespace zdx::history
