/*
 * Reads a list of times into a start time and segments, each with an end time and a number of
 * equal steps. parse() wraps plain words as entries, and read() turns entries into segments. The
 * constructor then checks order, finiteness and the number of steps, so segments passed to it
 * directly meet the same rules. For example, "0 10 in 5 20" starts at 0, takes 5 steps to 10 and 1
 * step to 20, 6 in all.
 */
#include "host/history/StepTimes.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "host/history/HistoryError.h"

namespace zdx::history {

std::string shown(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double, so
  // a message shows the exact value.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Leaves `value` untouched when it returns false. The whole word must be a number: "1.5x" is
// refused, and so are "inf" and "nan", which strtod itself would take.
bool parseFinite(const std::string& word, double& value) {
  if (word.empty()) return false;
  const char* begin = word.c_str();
  char* end = nullptr;
  errno = 0;
  const double read = std::strtod(begin, &end);
  if (end == begin || *end != '\0') return false;
  // An overflow reads as an infinity, which is refused below; an underflow is a fine small number.
  if (!std::isfinite(read)) return false;
  value = read;
  return true;
}

namespace {

std::string quotedWord(const std::string& word) { return "\"" + word + "\""; }

// A real number as the messages show it when it stands where a whole number belongs: "10.0", not "10".
std::string realText(double value) {
  std::string text = shown(value);
  // A point or an exponent already marks a real number: 10 becomes "10.0", while 1e+30 stays as it
  // is.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

double timeFrom(const StepTimes::Entry& entry) {
  using Kind = StepTimes::Entry::Kind;
  double value = 0.0;
  // Whole numbers beyond 2^53 may be rounded here, as a double cannot hold them all.
  if (entry.kind == Kind::whole) return static_cast<double>(entry.whole);
  if (entry.kind == Kind::real) {
    if (!std::isfinite(entry.real))
      throw HistoryError("expected a finite time but got " + quotedWord(shown(entry.real)));
    return entry.real;
  }
  if (!parseFinite(entry.word, value)) {
    throw HistoryError("expected a finite time but got " + quotedWord(entry.word));
  }
  return value;
}

std::int64_t countFrom(const StepTimes::Entry& entry) {
  using Kind = StepTimes::Entry::Kind;
  const std::string refused = "expected a positive whole number of steps after \"in\" but got ";
  if (entry.kind == Kind::whole) {
    if (entry.whole <= 0) throw HistoryError(refused + quotedWord(std::to_string(entry.whole)));
    return entry.whole;
  }
  // A real is refused even when its value is whole, which matches the words: from_chars stops at
  // the point of "10.0" and leaves characters over.
  if (entry.kind == Kind::real) throw HistoryError(refused + quotedWord(realText(entry.real)));
  const std::string& word = entry.word;
  std::int64_t value = 0;
  const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars takes no leading blank or plus sign, and reports a number too large for 64 bits
  // through `ec`, so " 5", "+5" and an overflow are all refused.
  if (word.empty() || result.ec != std::errc() || result.ptr != word.data() + word.size() || value <= 0) {
    throw HistoryError(refused + quotedWord(word));
  }
  return value;
}

bool isIn(const StepTimes::Entry& entry) {
  return entry.kind == StepTimes::Entry::Kind::word && entry.word == "in";
}

}  // namespace

StepTimes StepTimes::parse(const std::vector<std::string>& words) {
  std::vector<Entry> entries;
  entries.reserve(words.size());
  for (const auto& word : words) entries.push_back(Entry::ofWord(word));
  return read(entries);
}

// Looks ahead from each time for "in" and a count. Only the form of the list is checked here; a
// lone start time passes through and is refused by the constructor.
StepTimes StepTimes::read(const std::vector<Entry>& entries) {
  if (entries.empty()) throw HistoryError("the list of times is empty");
  const double start = timeFrom(entries[0]);
  std::vector<Segment> segments;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (isIn(entries[i])) throw HistoryError("\"in\" must follow a time");
    Segment segment{timeFrom(entries[i]), 1};
    if (i + 1 < entries.size() && isIn(entries[i + 1])) {
      // With "0 10 in", i is 1 and i + 2 equals the size 3, so there is no count to read.
      if (i + 2 >= entries.size()) throw HistoryError("\"in\" at the end of the times has no count");
      segment.steps = countFrom(entries[i + 2]);
      // Skips "in" and its count; the loop's own step then moves to the next time.
      i += 2;
    }
    segments.push_back(segment);
  }
  return StepTimes(start, std::move(segments));
}

StepTimes::StepTimes(double start, std::vector<Segment> segments) : first(start), parts(std::move(segments)) {
  if (!std::isfinite(first)) throw HistoryError("the start time " + shown(first) + " is not finite");
  if (parts.empty()) throw HistoryError("the times give no step: only the start time " + shown(first));
  double previous = first;
  for (const Segment& segment : parts) {
    if (!std::isfinite(segment.end)) throw HistoryError("the time " + shown(segment.end) + " is not finite");
    if (!(segment.end > previous)) {
      throw HistoryError("the times do not increase: " + shown(segment.end) + " after " + shown(previous));
    }
    if (segment.steps <= 0) throw HistoryError("a segment of the times has no steps");
    // Compares with what is left rather than adding first, so a huge count cannot overflow the
    // sum.
    if (segment.steps > mostSteps - total) {
      throw HistoryError("the times give more than " + std::to_string(mostSteps) + " steps");
    }
    // Equal steps so small that two neighbouring times round to the same double do not increase.
    const double second = timeOf(previous, segment.end, 1, segment.steps);
    // Both ends of the segment are tested because doubles lie further apart the larger they are:
    // steps that are distinct near 0 can merge near a large end time, or the reverse when the
    // times are negative.
    const double beforeLast = timeOf(previous, segment.end, segment.steps - 1, segment.steps);
    if (!(second > previous) || (segment.steps > 1 && !(segment.end > beforeLast))) {
      throw HistoryError("the times do not increase: " + std::to_string(segment.steps) + " steps from " +
                         shown(previous) + " to " + shown(segment.end) + " are too small to tell apart");
    }
    total += segment.steps;
    previous = segment.end;
  }
}

}  // namespace zdx::history
