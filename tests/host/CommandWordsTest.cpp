/*
 * Checks how a command's words are handed out as ints or doubles. A CommandWords object holds the
 * words and a read position, and activate() makes it the one current command that the free
 * functions readInts, readDoubles and remainingArgs work on. A read gets its count and target by
 * pointer; it returns 0 and moves the position on by count, or returns -1 and changes neither
 * position nor target. Since the current command is shared by these functions, a test must
 * activate its own command before it reads.
 */
#include "host/CommandWords.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Each test starts and ends with no current command.
class CommandWordsTest : public ::testing::Test {
 protected:
  void SetUp() override { zdx::CommandWords::deactivate(); }
  // gtest runs this even when a failed ASSERT has left the test body early.
  void TearDown() override { zdx::CommandWords::deactivate(); }
};

// A row such as "two of three" asks for 2 of the words 1, -2, 3: the target must begin 1, -2, its
// other entries must keep the sentinel, and one word must remain.
TEST_F(CommandWordsTest, IntReads) {
  // No word in the table reads as this value, so an entry that still holds it was not written.
  constexpr int untouched = -999;
  const struct {
    const char* name;
    // The row with an embedded zero builds its string with an explicit length of 2; from the bare
    // literal the string would end before the zero and be a valid 7.
    std::vector<std::string> words;
    int count;
    int result;
    std::vector<int> values;  // the first `count` values after the call
    // In the failing rows this equals the number of words given, because a refused read consumes
    // none, not even the good words before a bad one.
    int remainingAfter;
  } rows[] = {
      {"one int", {"7"}, 1, 0, {7}, 0},
      {"two of three", {"1", "-2", "3"}, 2, 0, {1, -2}, 1},
      {"plus sign", {"+5"}, 1, 0, {5}, 0},
      {"leading zeros are decimal", {"007"}, 1, 0, {7}, 0},
      {"largest int", {"2147483647"}, 1, 0, {2147483647}, 0},
      {"smallest int", {"-2147483648"}, 1, 0, {std::numeric_limits<int>::min()}, 0},
      {"zero count reads nothing", {"x"}, 0, 0, {}, 1},
      {"above range", {"2147483648"}, 1, -1, {untouched}, 1},
      {"below range", {"-2147483649"}, 1, -1, {untouched}, 1},
      {"trailing letters", {"7x"}, 1, -1, {untouched}, 1},
      {"decimal point", {"7.0"}, 1, -1, {untouched}, 1},
      {"exponent", {"1e3"}, 1, -1, {untouched}, 1},
      {"hexadecimal", {"0x10"}, 1, -1, {untouched}, 1},
      {"leading blank", {" 7"}, 1, -1, {untouched}, 1},
      {"trailing blank", {"7 "}, 1, -1, {untouched}, 1},
      {"empty word", {""}, 1, -1, {untouched}, 1},
      {"minus alone", {"-"}, 1, -1, {untouched}, 1},
      {"plus alone", {"+"}, 1, -1, {untouched}, 1},
      {"two signs", {"+-5"}, 1, -1, {untouched}, 1},
      {"double minus", {"--5"}, 1, -1, {untouched}, 1},
      {"embedded zero character", {std::string("7\0", 2)}, 1, -1, {untouched}, 1},
      {"second word bad: nothing read", {"1", "x"}, 2, -1, {untouched, untouched}, 2},
      {"more than remain", {"1"}, 2, -1, {untouched, untouched}, 1},
      {"no words", {}, 1, -1, {untouched}, 0},
      {"negative count", {"1"}, -1, -1, {}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    zdx::CommandWords command(row.words);
    command.activate();
    // A local copy is needed because the reader takes a pointer to the count and the row is const.
    // The check after the call shows that the reader leaves it as it was.
    int count = row.count;
    // Four entries exceed the largest count in the table, 2, so a write past the requested count
    // lands inside the vector and is seen.
    std::vector<int> values(4, untouched);
    EXPECT_EQ(zdx::readInts(&count, values.data()), row.result);
    EXPECT_EQ(count, row.count);
    for (std::size_t i = 0; i < row.values.size(); ++i) EXPECT_EQ(values[i], row.values[i]);
    for (std::size_t i = row.values.size(); i < values.size(); ++i) EXPECT_EQ(values[i], untouched);
    EXPECT_EQ(zdx::remainingArgs(), row.remainingAfter);
  }
}

// Equal bits, or both NaN of the same sign.
::testing::AssertionResult sameDouble(double actual, double expected) {
  // Two NaNs may differ in their payload bits, so only the sign is compared for them.
  if (std::isnan(actual) && std::isnan(expected) && std::signbit(actual) == std::signbit(expected)) {
    return ::testing::AssertionSuccess();
  }
  // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
  if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// Range is handled differently from the int reads: 1e999 succeeds as inf and 1e-400 succeeds as
// zero, while an int out of range is refused.
TEST_F(CommandWordsTest, DoubleReads) {
  constexpr double untouched = -999.0;
  const struct {
    const char* name;
    std::vector<std::string> words;
    int count;
    int result;
    std::vector<double> values;
    int remainingAfter;
  } rows[] = {
      {"five of six", {"30", "12", "0.25", "5", "0.2", "2.4"}, 5, 0, {30, 12, 0.25, 5, 0.2}, 1},
      {"negative zero keeps its sign", {"-0"}, 1, 0, {-0.0}, 0},
      {"integer word", {"7"}, 1, 0, {7.0}, 0},
      {"exponent", {"1.5e-3"}, 1, 0, {1.5e-3}, 0},
      {"plus sign", {"+2"}, 1, 0, {2.0}, 0},
      {"inf", {"inf"}, 1, 0, {inf}, 0},
      {"minus infinity", {"-Infinity"}, 1, 0, {-inf}, 0},
      {"nan", {"nan"}, 1, 0, {nan}, 0},
      {"overflow reads as inf", {"1e999"}, 1, 0, {inf}, 0},
      {"underflow reads as zero", {"1e-400"}, 1, 0, {0.0}, 0},
      {"hexadecimal float", {"0x1p3"}, 1, 0, {8.0}, 0},
      {"zero count reads nothing", {"x"}, 0, 0, {}, 1},
      {"trailing letters", {"1.5x"}, 1, -1, {untouched}, 1},
      {"comma", {"1,5"}, 1, -1, {untouched}, 1},
      {"leading blank", {" 1"}, 1, -1, {untouched}, 1},
      {"trailing blank", {"1 "}, 1, -1, {untouched}, 1},
      {"empty word", {""}, 1, -1, {untouched}, 1},
      {"point alone", {"."}, 1, -1, {untouched}, 1},
      {"exponent alone", {"e5"}, 1, -1, {untouched}, 1},
      {"embedded zero character", {std::string("1\0", 2)}, 1, -1, {untouched}, 1},
      {"last of three bad: nothing read", {"1", "2", "z"}, 3, -1, {untouched, untouched, untouched}, 3},
      {"more than remain", {"1", "2"}, 3, -1, {untouched, untouched, untouched}, 2},
      {"negative count", {"1"}, -2, -1, {}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    zdx::CommandWords command(row.words);
    command.activate();
    int count = row.count;
    // One entry more than the largest count in the table, 5, to show a write past the end.
    std::vector<double> values(6, untouched);
    EXPECT_EQ(zdx::readDoubles(&count, values.data()), row.result);
    EXPECT_EQ(count, row.count);
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      EXPECT_TRUE(sameDouble(values[i], row.values[i])) << "entry " << i;
    }
    for (std::size_t i = row.values.size(); i < values.size(); ++i) {
      EXPECT_TRUE(sameDouble(values[i], untouched)) << "entry " << i;
    }
    EXPECT_EQ(zdx::remainingArgs(), row.remainingAfter);
  }
}

// Ints and doubles share one position: of 8 words one int leaves 7, then six doubles leave 1,
// which puts the position at 1 + 6 = 7.
TEST_F(CommandWordsTest, SuccessiveReadsConsumeInOrder) {
  zdx::CommandWords command({"7", "30", "12", "0.25", "5", "0.2", "2.4", "9"});
  command.activate();
  EXPECT_EQ(zdx::remainingArgs(), 8);
  int count = 1;
  int tag = 0;
  ASSERT_EQ(zdx::readInts(&count, &tag), 0);
  EXPECT_EQ(tag, 7);
  EXPECT_EQ(zdx::remainingArgs(), 7);
  count = 6;
  double values[6] = {};
  ASSERT_EQ(zdx::readDoubles(&count, values), 0);
  EXPECT_EQ(values[5], 2.4);
  EXPECT_EQ(zdx::remainingArgs(), 1);
  EXPECT_EQ(command.position(), 7u);
  // Two words are asked for with one left, so the read fails and the last word stays available.
  count = 2;
  EXPECT_EQ(zdx::readInts(&count, &tag), -1);
  EXPECT_EQ(zdx::remainingArgs(), 1);
}

// A null count always fails here, but a null target fails only when there is something to store.
TEST_F(CommandWordsTest, NullPointersFailWithoutReading) {
  zdx::CommandWords command({"1", "2"});
  command.activate();
  int count = 1;
  int ints[1] = {};
  double doubles[1] = {};
  EXPECT_EQ(zdx::readInts(nullptr, ints), -1);
  EXPECT_EQ(zdx::readDoubles(nullptr, doubles), -1);
  EXPECT_EQ(zdx::readInts(&count, nullptr), -1);
  EXPECT_EQ(zdx::readDoubles(&count, nullptr), -1);
  // With a count of zero the target is not needed, so null is accepted and both words remain.
  count = 0;
  EXPECT_EQ(zdx::readInts(&count, nullptr), 0);
  EXPECT_EQ(zdx::readDoubles(&count, nullptr), 0);
  EXPECT_EQ(zdx::remainingArgs(), 2);
}

// The count is zero on purpose: that succeeds when a command is current, so the -1 here comes from
// having none.
TEST_F(CommandWordsTest, NoCurrentCommand) {
  int count = 0;
  int ints[1] = {};
  double doubles[1] = {};
  EXPECT_EQ(zdx::CommandWords::active(), nullptr);
  EXPECT_EQ(zdx::remainingArgs(), 0);
  EXPECT_EQ(zdx::readInts(&count, ints), -1);
  EXPECT_EQ(zdx::readDoubles(&count, doubles), -1);
}

TEST_F(CommandWordsTest, CurrentCommandFollowsActivationAndLifetime) {
  zdx::CommandWords first({"1"});
  {
    // The inner scope ends the life of this command while it is the current one.
    zdx::CommandWords second({"1", "2", "3"});
    first.activate();
    second.activate();
    EXPECT_EQ(zdx::CommandWords::active(), &second);
    EXPECT_EQ(zdx::remainingArgs(), 3);
  }
  // The destroyed command is no longer served.
  EXPECT_EQ(zdx::CommandWords::active(), nullptr);
  // The earlier command does not become current again by itself; it has to be activated anew.
  EXPECT_EQ(zdx::remainingArgs(), 0);
  first.activate();
  EXPECT_EQ(zdx::remainingArgs(), 1);
  zdx::CommandWords::deactivate();
  EXPECT_EQ(zdx::remainingArgs(), 0);
  // Destroying a command that is not current leaves the current one alone.
  first.activate();
  { zdx::CommandWords other({"x"}); }
  EXPECT_EQ(zdx::CommandWords::active(), &first);
}

TEST_F(CommandWordsTest, ResetRewindsOntoNewWords) {
  zdx::CommandWords command({"1", "2"});
  command.activate();
  int count = 2;
  int values[2] = {};
  // Both words are consumed first, so that the reset has a position other than zero to rewind.
  ASSERT_EQ(zdx::readInts(&count, values), 0);
  EXPECT_EQ(zdx::remainingArgs(), 0);
  command.reset({"4", "5", "6"});
  EXPECT_EQ(zdx::CommandWords::active(), &command);
  EXPECT_EQ(command.position(), 0u);
  EXPECT_EQ(zdx::remainingArgs(), 3);
  EXPECT_EQ(command.words(), (std::vector<std::string>{"4", "5", "6"}));
}

// The parsers take the word directly and need no current command, so the fixture is not used.
TEST(ParseWords, ExposedParsersAgreeWithTheReaders) {
  int i = 0;
  double d = 0.0;
  EXPECT_TRUE(zdx::parseIntWord("-12", i));
  EXPECT_EQ(i, -12);
  EXPECT_FALSE(zdx::parseIntWord("12.0", i));
  // A refused word leaves the output at its former value.
  EXPECT_EQ(i, -12);
  EXPECT_TRUE(zdx::parseDoubleWord("-nan", d));
  // NaN compares unequal to everything, itself included, hence the separate checks of kind and
  // sign.
  EXPECT_TRUE(std::isnan(d));
  EXPECT_TRUE(std::signbit(d));
  EXPECT_FALSE(zdx::parseDoubleWord("nan(", d));
}

}  // namespace
