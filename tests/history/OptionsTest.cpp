/*
 * Checks how loosely typed options become a run plan and an output format, and how wrong ones are
 * refused. Two front ends share this code and differ in how they spell the options, so the
 * spelling is passed in and used to word the messages. Each test starts from options that are
 * valid with times alone and changes only what it is about. The plan and the format are derived by
 * separate calls, both of which may refuse.
 */
#include "host/history/Options.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/history/HistoryError.h"

namespace zdx::history {
namespace {

// Two front ends' spellings of the same options.
constexpr OptionSpelling dashed{"-times",     "-deformation",       "-resultant",
                                "-tolerance", "-iterations",        "-output",
                                "-format",    "-times {0 1 in 10}", "ABSOLUTE ?RELATIVE?"};
// The fields are filled by position, in the same order as above: seven option names, then the
// example shown when the times are absent, then the form of the tolerance. A new field has to be
// added at the same place in both.
constexpr OptionSpelling plain{"times",  "deformation", "resultant",           "tolerance",           "iterations",
                               "output", "format",      "times=\"0 1 in 10\"", "(absolute, relative)"};

using Entry = StepTimes::Entry;

// Times are the one required option. With them set, a refusal in a test can only come from the
// change that the test makes.
HistoryOptions withTimes() {
  HistoryOptions options;
  options.times = std::vector<Entry>{Entry::ofWord("0"), Entry::ofWord("1"), Entry::ofWord("in"),
                                     Entry::ofWord("10")};
  return options;
}

// Runs both derivations, because a bad format need not stop the plan from being built. The first
// refusal ends the call and its text is returned; "accepted" matches none of the expected
// messages, so a missing refusal fails the comparison.
std::string refusal(const HistoryOptions& options, const OptionSpelling& spelling) {
  try {
    planOf(options, spelling);
    formatOf(options, spelling);
  } catch (const HistoryError& failure) {
    return failure.what();
  }
  return "accepted";
}

TEST(HistoryOptions, EachRefusalNamesTheOptionAsTheFrontEndSpellsIt) {
  const struct {
    const char* what;
    // Applied to fresh options for each case, so that one case's error cannot hide the next one's.
    std::function<void(HistoryOptions&)> change;
    const char* dashedMessage;
    const char* plainMessage;
  } cases[] = {
      {"no times", [](HistoryOptions& o) { o.times.reset(); },
       "the option -times is required, e.g. -times {0 1 in 10}",
       "the option times is required, e.g. times=\"0 1 in 10\""},
      {"times that do not increase",
       [](HistoryOptions& o) {
         // One whole and one real number, to show that the order is judged on the values whatever
         // kind of entry they came from.
         o.times = std::vector<Entry>{Entry::ofWhole(1), Entry::ofReal(0.5)};
       },
       "-times: the times do not increase: 0.5 after 1", "times: the times do not increase: 0.5 after 1"},
      {"a name of the other kind",
       [](HistoryOptions& o) {
         // No index, only a name. N11 belongs to component 0, whose deformation is eps11, and that
         // is how the message can offer the matching name.
         o.deformation.push_back({std::nullopt, "N11", {0.0}});
       },
       "-deformation: \"N11\" names a resultant: give it under -resultant, or write eps11 here",
       "deformation: \"N11\" names a resultant: give it under resultant, or write eps11 here"},
      {"an index out of range",
       [](HistoryOptions& o) {
         // Components run from 0 to 7, so 8 is the first index past the end.
         o.resultant.push_back({8, "8", {0.0}});
       },
       "-resultant: component 8 is not one of 0 to 7", "resultant: component 8 is not one of 0 to 7"},
      {"three tolerances",
       [](HistoryOptions& o) {
         o.tolerance = {1, 2, 3};
         // The values and the text as the user gave it are separate fields. The message quotes the
         // text, so a front end has to fill in both.
         o.toleranceGiven = "1 2 3";
       },
       "-tolerance takes ABSOLUTE ?RELATIVE?, but got \"1 2 3\"",
       "tolerance takes (absolute, relative), but got \"1 2 3\""},
      {"a negative tolerance",
       [](HistoryOptions& o) {
         // A single value is the absolute tolerance alone, and it is checked just as a pair would
         // be.
         o.tolerance = {-1};
         o.toleranceGiven = "-1";
       },
       "-tolerance: the tolerances must be finite and not negative, but got \"-1\"",
       "tolerance: the tolerances must be finite and not negative, but got \"-1\""},
      {"no corrections",
       [](HistoryOptions& o) {
         o.iterations = 0;
         o.iterationsGiven = "0";
       },
       "-iterations must be at least 1, but got \"0\"", "iterations must be at least 1, but got \"0\""},
      {"one past the most corrections",
       [](HistoryOptions& o) {
         // The limit itself is allowed; this is the first count beyond it. The text below is a
         // literal and has to follow if the limit changes.
         o.iterations = mostIterations + 1;
         o.iterationsGiven = "1000001";
       },
       "-iterations must be at most 1000000, but got \"1000001\"",
       "iterations must be at most 1000000, but got \"1000001\""},
      {"an unknown format", [](HistoryOptions& o) { o.format = "xml"; },
       "-format must be text or csv, but got \"xml\"", "format must be text or csv, but got \"xml\""},
  };
  // The same options go through both spellings, so the two messages may differ only in how the
  // options are named.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    HistoryOptions options = withTimes();
    row.change(options);
    EXPECT_EQ(refusal(options, dashed), row.dashedMessage);
    EXPECT_EQ(refusal(options, plain), row.plainMessage);
  }
}

TEST(HistoryOptions, NumbersAndWordsGiveTheSameTimes) {
  // 0.1 as a number is its own double; as a word it is what strtod reads: the same bits.
  HistoryOptions words = withTimes();
  // The step count belongs to the target before it: 0 to 0.1 in 3 steps, then one step to the last
  // time. That makes 2 segments and 4 steps.
  words.times = std::vector<Entry>{Entry::ofWord("0"), Entry::ofWord("0.1"), Entry::ofWord("in"),
                                   Entry::ofWord("3"), Entry::ofWord("9007199254740993")};
  HistoryOptions numbers = withTimes();
  // The large entry is given as a whole number, which holds 2^53 + 1 exactly, so the rounding
  // happens only on conversion to double, as it does for the word.
  numbers.times = std::vector<Entry>{Entry::ofWhole(0), Entry::ofReal(0.1), Entry::ofWord("in"), Entry::ofWhole(3),
                                     Entry::ofWhole(9007199254740993LL)};
  const HistoryPlan fromWords = planOf(words, dashed);
  const HistoryPlan fromNumbers = planOf(numbers, plain);
  ASSERT_EQ(fromNumbers.times().segments().size(), 2u);
  EXPECT_EQ(fromNumbers.times().stepCount(), 4);
  for (std::size_t i = 0; i < 2; ++i) {
    // Compared by bits, since the two front ends must produce the same run and not merely a close
    // one.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fromNumbers.times().segments()[i].end),
              std::bit_cast<std::uint64_t>(fromWords.times().segments()[i].end));
  }
  // 2^53 + 1 is no double: both round it to 2^53.
  EXPECT_EQ(fromNumbers.times().end(), 9007199254740992.0);
}

TEST(HistoryOptions, DefaultsAndTheFormatOfTheFileName) {
  HistoryOptions options = withTimes();
  const HistoryPlan plan = planOf(options, dashed);
  EXPECT_EQ(plan.maxIterations, 25);
  EXPECT_EQ(plan.tolerance.absolute, 0.0);
  EXPECT_EQ(plan.tolerance.relative, 1e-10);
  // Neither a format nor a file name is given, so the format falls back to text.
  EXPECT_EQ(formatOf(options, dashed), TableFormat::text);
  options.output = "h.csv";
  EXPECT_EQ(formatOf(options, dashed), TableFormat::csv);
  // The file is still named h.csv: a format stated outright wins over the one its ending suggests.
  options.format = "text";
  EXPECT_EQ(formatOf(options, dashed), TableFormat::text);
  // One value replaces the absolute tolerance only, which is why the relative one is checked again
  // below.
  options.tolerance = {1e-6};
  options.iterations = 3;
  const HistoryPlan given = planOf(options, dashed);
  EXPECT_EQ(given.tolerance.absolute, 1e-6);
  EXPECT_EQ(given.tolerance.relative, 1e-10) << "the relative tolerance keeps its default";
  EXPECT_EQ(given.maxIterations, 3);
}

}  // namespace
}  // namespace zdx::history
