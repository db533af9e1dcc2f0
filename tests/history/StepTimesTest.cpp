/*
 * Checks how a list of words such as "0 1 in 10" becomes segments of equal steps, and how a flat
 * list of numbers becomes a function of time, linear between its pairs. Results are compared for
 * exact equality, without a tolerance, so a change in the order of the arithmetic can fail these
 * tests. The two tests of bad lists compare the whole message of the HistoryError, which makes its
 * wording part of what is kept.
 */
#include "host/history/StepTimes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/history/HistoryError.h"
#include "host/history/TimeFunction.h"

namespace zdx::history {
namespace {

// Expands the segments into one list of times. Each segment starts where the one before it ended,
// so that end is carried along in `from`; the list has one entry more than there are steps.
std::vector<double> allTimes(const StepTimes& times) {
  std::vector<double> out{times.start()};
  double from = times.start();
  for (const auto& segment : times.segments()) {
    // Starts at 1, as time 0 of a segment is `from`, which is in the list already.
    for (std::int64_t j = 1; j <= segment.steps; ++j)
      out.push_back(StepTimes::timeOf(from, segment.end, j, segment.steps));
    from = segment.end;
  }
  return out;
}

TEST(StepTimes, SegmentsOfEqualSteps) {
  // Ten steps to 1 and five more to 2 give 15 steps and 16 times. Entry 3 must be exactly 0.3,
  // where adding 0.1 three times gives 0.30000000000000004; entry 11 is the first step of the
  // second segment, 1 + 1/5.
  const StepTimes times = StepTimes::parse({"0", "1", "in", "10", "2", "in", "5"});
  EXPECT_EQ(times.stepCount(), 15);
  const std::vector<double> all = allTimes(times);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all[0], 0.0);
  EXPECT_EQ(all[3], 0.3);
  EXPECT_EQ(all[10], 1.0);
  EXPECT_EQ(all[11], 1.2);
  EXPECT_EQ(all[15], 2.0);
}

TEST(StepTimes, PlainTimesAreOneStepEach) {
  // Only the stretch from 0.5 to 4 has a count: its two steps add the middle, 2.25. The start may
  // be negative.
  const StepTimes times = StepTimes::parse({"-1", "0.5", "4", "in", "2", "7"});
  EXPECT_EQ(allTimes(times), (std::vector<double>{-1, 0.5, 2.25, 4, 7}));
}

TEST(StepTimes, TheLastTimeOfASegmentIsExact) {
  // 0.1 · 3 / 3 rounds differently from 0.1: the segment's end is taken as written.
  const StepTimes times = StepTimes::parse({"0", "0.1", "in", "3"});
  EXPECT_EQ(allTimes(times).back(), 0.1);
}

TEST(StepTimes, RefusesBadLists) {
  // Two rows sit at a limit. 1.0000000000000002 is the next double after 1, so four steps between
  // them cannot have times of their own. The count 4294967296 is itself the most allowed, and the
  // single step of the second segment goes beyond it.
  const struct {
    std::vector<std::string> words;
    const char* message;
  } rows[] = {
      {{}, "the list of times is empty"},
      {{"0"}, "the times give no step: only the start time 0"},
      {{"0", "1", "1"}, "the times do not increase: 1 after 1"},
      {{"0", "2", "1", "in", "3"}, "the times do not increase: 1 after 2"},
      {{"x"}, "expected a finite time but got \"x\""},
      {{"0", "nan"}, "expected a finite time but got \"nan\""},
      {{"0", "inf"}, "expected a finite time but got \"inf\""},
      {{"0", "1", "in", "0"}, "expected a positive whole number of steps after \"in\" but got \"0\""},
      {{"0", "1", "in", "2.5"}, "expected a positive whole number of steps after \"in\" but got \"2.5\""},
      {{"0", "1", "in"}, "\"in\" at the end of the times has no count"},
      {{"0", "in", "3"}, "\"in\" must follow a time"},
      {{"1", "1.0000000000000002", "in", "4"},
       "the times do not increase: 4 steps from 1 to 1.0000000000000002 are too small to tell apart"},
      {{"0", "1", "in", "4294967296", "2", "in", "1"}, "the times give more than 4294967296 steps"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    try {
      StepTimes::parse(row.words);
      ADD_FAILURE() << "accepted";
    } catch (const HistoryError& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
  }
}

TEST(TimeFunction, LinearBetweenPairsAndConstantBeyond) {
  // The pairs are (0, 0), (1, 0.01) and (3, -0.01). Time 2 is halfway down from 0.01 to -0.01 and
  // gives 0; before 0 and after 3 the end values hold.
  const TimeFunction f = TimeFunction::fromList({0, 0, 1, 0.01, 3, -0.01}, "f");
  const struct {
    double t;
    double value;
  } rows[] = {
      {-5, 0}, {0, 0}, {0.5, 0.005}, {1, 0.01}, {2, 0.0}, {3, -0.01}, {9, -0.01},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.t);
    EXPECT_EQ(f.at(row.t), row.value);
  }
  EXPECT_EQ(f.largestMagnitude(), 0.01);
}

TEST(TimeFunction, TheCursorGivesTheSameValues) {
  const TimeFunction f = TimeFunction::fromList({0, 1, 0.3, 2, 0.7, -4, 1, 5}, "f");
  // One cursor serves the whole loop, whose times rise from -0.2 to 1.2 and so begin before the
  // first pair and end past the last. k / 10.0 is the double nearest to the quotient, so k = 3 and
  // k = 7 hit the pair times 0.3 and 0.7 exactly.
  std::size_t segment = 0;
  for (int k = -2; k <= 12; ++k) {
    const double t = k / 10.0;
    SCOPED_TRACE(t);
    EXPECT_EQ(f.at(t, segment), f.at(t));
  }
}

TEST(TimeFunction, OneValueIsAConstant) {
  const TimeFunction f = TimeFunction::fromList({2.5}, "f");
  EXPECT_EQ(f.at(-1e300), 2.5);
  EXPECT_EQ(f.at(1e300), 2.5);
}

TEST(TimeFunction, RefusesBadLists) {
  // In the last row both values are finite, but the rise between them, 2e308, is beyond the
  // largest double, about 1.8e308.
  const struct {
    std::vector<double> list;
    const char* message;
  } rows[] = {
      {{}, "the function of N11 has no value"},
      {{0, 1, 2}, "the function of N11 has 3 numbers: expected one value or time/value pairs"},
      {{0, 1, 0, 2}, "the function of N11: its times do not increase: 0 after 0"},
      {{1, 1, 0, 2}, "the function of N11: its times do not increase: 0 after 1"},
      {{0, __builtin_nan("")}, "the function of N11 holds nan, which is not finite"},
      {{0, 1, 1, -__builtin_inf()}, "the function of N11 holds -inf, which is not finite"},
      {{__builtin_inf(), 1}, "the function of N11 holds inf, which is not finite"},
      {{0, -1e308, 1e-10, 1e308},
       "the function of N11 rises from -1e+308 to 1e+308 between the times 0 and 1e-10, too steeply for a double"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    try {
      // The second argument is the name that opens each message, so the caller decides how the
      // function is called there.
      TimeFunction::fromList(row.list, "the function of N11");
      ADD_FAILURE() << "accepted";
    } catch (const HistoryError& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
  }
}

}  // namespace
}  // namespace zdx::history
