/*
 * Turns flat number lists into piecewise-linear functions and samples them at evenly spaced load
 * steps. The slopes are worked out here, once, for at() to use; it relies on times that strictly
 * increase and on three arrays of equal length.
 */
#include "host/history/TimeFunction.h"

#include <cmath>

#include "host/history/HistoryError.h"

namespace zdx::history {

TimeFunction TimeFunction::constant(double value) {
  TimeFunction function;
  // The default function's single pair at time 0 stays, with slope 0, so at() returns this value
  // on either side of it.
  function.values[0] = value;
  return function;
}

TimeFunction TimeFunction::fromList(const std::vector<double>& list, const std::string& what) {
  if (list.empty()) throw HistoryError(what + " has no value");
  for (const double value : list) {
    if (!std::isfinite(value)) throw HistoryError(what + " holds " + shown(value) + ", which is not finite");
  }
  if (list.size() == 1) return constant(list[0]);
  if (list.size() % 2 != 0) {
    throw HistoryError(what + " has " + std::to_string(list.size()) +
                       " numbers: expected one value or time/value pairs");
  }
  TimeFunction function;
  // The default pair at time 0 would otherwise remain ahead of the list's own.
  function.times.clear();
  function.values.clear();
  for (std::size_t i = 0; i < list.size(); i += 2) {
    if (!function.times.empty() && !(list[i] > function.times.back())) {
      throw HistoryError(what + ": its times do not increase: " + shown(list[i]) + " after " +
                         shown(function.times.back()));
    }
    function.times.push_back(list[i]);
    function.values.push_back(list[i + 1]);
  }
  function.slopes.clear();
  for (std::size_t i = 0; i + 1 < function.times.size(); ++i) {
    const double slope = (function.values[i + 1] - function.values[i]) /
                         (function.times[i + 1] - function.times[i]);
    // Finite pairs can still overflow here: a rise of 1e308 over a time of 0.1 gives an infinite
    // slope.
    if (!std::isfinite(slope)) {
      throw HistoryError(what + " rises from " + shown(function.values[i]) + " to " +
                         shown(function.values[i + 1]) + " between the times " + shown(function.times[i]) +
                         " and " + shown(function.times[i + 1]) + ", too steeply for a double");
    }
    function.slopes.push_back(slope);
  }
  // Pads slopes to the length of times; at() returns the last value before it could use this one.
  function.slopes.push_back(0.0);
  return function;
}

double TimeFunction::largestMagnitude() const {
  double largest = 0.0;
  // Between pairs the function is linear, so its extremes lie at the pairs.
  for (const double value : values) largest = std::fmax(largest, std::fabs(value));
  return largest;
}

std::vector<std::array<double, 2>> loadSteps(int count, const TimeFunction& factor) {
  std::vector<std::array<double, 2>> steps;
  // A negative count would become a huge size when cast.
  steps.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int k = 1; k <= count; ++k) {
    const double time = static_cast<double>(k) / count;
    steps.push_back({time, factor.at(time)});
  }
  return steps;
}

}  // namespace zdx::history
