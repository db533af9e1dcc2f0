// The times of the steps of a history: a start, then segments of equal subdivisions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zdx::history {

class StepTimes {
 public:
  // Up to `steps` equal steps from the end of the previous segment (or the start) to `end`.
  struct Segment {
    double end;
    std::int64_t steps;
  };

  // Most steps a history takes: the table of more would not fit in memory anyway.
  static constexpr std::int64_t mostSteps = std::int64_t{1} << 32;

  // One item of a list of times as a front end read it: a word (a number to be read, or "in"), a
  // real number, or a whole number (a time, or the count after "in").
  struct Entry {
    enum class Kind { word, real, whole };
    Kind kind = Kind::word;
    std::string word;
    double real = 0.0;
    long long whole = 0;
    static Entry ofWord(std::string text) { return {Kind::word, std::move(text), 0.0, 0}; }
    static Entry ofReal(double value) { return {Kind::real, {}, value, 0}; }
    static Entry ofWhole(long long value) { return {Kind::whole, {}, 0.0, value}; }
  };

  // Words "START TIME ?in N? TIME ?in N? ...": each TIME ends a segment of N equal steps (one
  // step without "in N"). "0 1 in 10 2 in 5" is ten steps up to 1 and five more up to 2. Throws
  // HistoryError for a word that is not a finite number, an N that is not a positive integer,
  // times that do not increase, and a list without any step.
  static StepTimes parse(const std::vector<std::string>& words);
  // The same list from entries: a word is read as parse reads it, a real number is a time, a whole
  // number is a time or, after "in", a count. A real number is not a count.
  static StepTimes read(const std::vector<Entry>& entries);
  // The same checks on segments already read.
  StepTimes(double start, std::vector<Segment> segments);

  double start() const { return first; }
  const std::vector<Segment>& segments() const { return parts; }
  // Steps after the start (the initial state is not a step).
  std::int64_t stepCount() const { return total; }
  double end() const { return parts.back().end; }

  // The time of step j (1 <= j <= steps) of a segment from `from` to `to`: `to` itself for the
  // last, else from + (to − from)·j / steps, in that order.
  static double timeOf(double from, double to, std::int64_t j, std::int64_t steps) {
    if (j == steps) return to;
    return from + (to - from) * static_cast<double>(j) / static_cast<double>(steps);
  }

 private:
  double first = 0.0;
  std::vector<Segment> parts;
  std::int64_t total = 0;
};

// A finite number from a whole word (what strtod reads, with nothing left over); false otherwise.
bool parseFinite(const std::string& word, double& value);

}  // namespace zdx::history
