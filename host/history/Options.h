// A history's options as one value that every front end fills from what it was given (zdxhost
// from its words, the Python module from its numbers and names directly), and the one place that
// checks them and makes the plan. Every limit and every message is written here once; a message
// names an option as the front end that asks spells it, from the OptionSpelling the front end
// passes (`-iterations` in a script, `iterations` in Python).
//
// A front end reads its own syntax (Tcl lists, Python dicts and sequences) into HistoryOptions and
// says in its own words what it cannot read; from there on, refusals are HistoryError with the
// message body ("-iterations must be at least 1, but got "0""), and the front end puts its
// command in front ("history run: ").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/history/History.h"
#include "host/history/ResultTable.h"
#include "host/history/StepTimes.h"

namespace zdx::history {

// How a front end spells each option in its messages, and how it writes the two forms the
// messages show as examples.
struct OptionSpelling {
  const char* times;          // "-times"
  const char* deformation;    // "-deformation"
  const char* resultant;      // "-resultant"
  const char* tolerance;      // "-tolerance"
  const char* iterations;     // "-iterations"
  const char* output;         // "-output"
  const char* format;         // "-format"
  const char* timesExample;   // "-times {0 1 in 10}": what to give when the times are missing
  const char* toleranceForm;  // "ABSOLUTE ?RELATIVE?": the tolerance's two numbers
};

// The most Newton corrections a step may be allowed: beyond it a step that does not converge
// would run for hours before it is reported.
inline constexpr long long mostIterations = 1000000;

// One imposed component with its function of time. The component is named either by its index
// (`index` set; `name` is then the index as given, for messages) or by its column name of the
// kind imposed (eps11 ... gamma23 for a deformation, N11 ... Q23 for a resultant).
struct ImposedComponent {
  std::optional<long long> index;
  std::string name;
  std::vector<double> function;  // one value (a constant), or t0 v0 t1 v1 ...
};

// Everything a history is given besides its section and where its rows go. An option left unset
// takes its default (the plan's tolerance and corrections per step; text tables).
struct HistoryOptions {
  // The step times, as StepTimes::read takes them; required.
  std::optional<std::vector<StepTimes::Entry>> times;
  std::vector<ImposedComponent> deformation;
  std::vector<ImposedComponent> resultant;
  // ABSOLUTE ?RELATIVE?: one or two numbers; `toleranceGiven` is how they were given, for messages.
  std::optional<std::vector<double>> tolerance;
  std::string toleranceGiven;
  // Newton corrections per step; `iterationsGiven` is how the count was given, for messages.
  std::optional<long long> iterations;
  std::string iterationsGiven;
  // The table file written as the history runs, and its format ("text" or "csv"; by default csv
  // for a name ending in .csv, else text).
  std::optional<std::string> output;
  std::optional<std::string> format;
};

// The component 0 to 7 that `given` names under the deformations (`control` deformation) or the
// resultants (`control` resultant). Throws HistoryError for an index out of range, a name of the
// other kind (saying where it belongs) and an unknown name.
int componentOf(const ImposedComponent& given, Control control, const OptionSpelling& spelling);

// "the function of eps11": how messages name the function imposed on the component `given` names
// (by the word given when it names none: that is refused with the other options, in their order).
std::string functionName(const ImposedComponent& given, Control control);

// The checked plan of `options`. Throws HistoryError for missing times, bad times, components and
// functions, tolerances that are not finite and not negative, and a count of corrections that is
// not 1 to mostIterations.
HistoryPlan planOf(const HistoryOptions& options, const OptionSpelling& spelling);

// The format of the table file of `options`. Throws HistoryError for a format other than text or csv.
TableFormat formatOf(const HistoryOptions& options, const OptionSpelling& spelling);

// Empty when `count` is a sound number of corrections per step (1 to mostIterations); else the
// reason, naming the option `option` and quoting `given`:
// `-iterations must be at least 1, but got "0"`.
std::string iterationsProblem(const std::string& option, long long count, const std::string& given);

// Empty when both tolerances are finite and not negative; else the reason, naming `option`.
std::string toleranceProblem(const std::string& option, double absolute, double relative,
                             const std::string& given);

}  // namespace zdx::history
