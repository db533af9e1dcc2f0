// A value that varies with time: piecewise linear through time/value pairs, constant beyond its
// first and last time.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace zdx::history {

class TimeFunction {
 public:
  // 0 at all times.
  TimeFunction() : times{0.0}, values{0.0}, slopes{0.0} {}
  static TimeFunction constant(double value);
  // From "t0 v0 t1 v1 ..." (at least one pair), or a single value for a constant. Throws
  // HistoryError, naming the function as `what`, for an odd count, no value, a value or time that
  // is not finite, and times that do not increase.
  static TimeFunction fromList(const std::vector<double>& list, const std::string& what);

  // v_i at t = t_i exactly; between t_i and t_{i+1}: v_i + (t − t_i)·s_i, with the segment's slope
  // s_i = (v_{i+1} − v_i)/(t_{i+1} − t_i) worked out once, so a step costs no division.
  double at(double t) const {
    std::size_t segment = 0;
    return at(t, segment);
  }
  // The same, for times that never decrease between calls: `segment` (0 at first) remembers where
  // the last time was found, so a whole history costs one pass over the pairs.
  double at(double t, std::size_t& segment) const {
    const std::size_t last = times.size() - 1;
    if (t <= times[0]) return values[0];
    if (t >= times[last]) return values[last];
    while (segment + 1 < last && t >= times[segment + 1]) ++segment;
    if (t == times[segment]) return values[segment];
    return values[segment] + (t - times[segment]) * slopes[segment];
  }

  // The largest absolute value it takes.
  double largestMagnitude() const;
  std::size_t pairCount() const { return times.size(); }

 private:
  std::vector<double> times;
  std::vector<double> values;
  std::vector<double> slopes;
};

// The steps of a static analysis in `count` load steps (at least 1): the times k / count for
// k = 1 ... count, each with `factor`'s value at its time.
std::vector<std::array<double, 2>> loadSteps(int count, const TimeFunction& factor);

}  // namespace zdx::history
