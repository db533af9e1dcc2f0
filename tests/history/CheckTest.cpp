/*
 * Checks the comparison of a computed column with an expected one, and the report built from such
 * comparisons. A comparison takes parallel lists of row numbers, times, actual and expected values
 * with a tolerance, and yields a verdict, the worst row and one line of text. The log collects
 * these results, counts the failures and writes them as JUnit XML.
 */
#include "host/history/Check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zdx::history {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Check, ToleranceIsAbsolutePlusRelative) {
  const double nan = std::nan("");
  const struct {
    // A value passes when |actual - expected| <= absolute + relative · |expected|, bound included.
    // For 101.5 against 100 with 0.5 and 0.01 the allowance is 0.5 + 1 = 1.5, just met; 101.6
    // exceeds it. Values that are not finite need their own rule: 1e308 against inf has an
    // infinite difference and an infinite allowance, yet must fail, while nan against nan must
    // pass.
    double actual, expected, absolute, relative;
    bool passes;
  } rows[] = {
      {1.0, 1.0, 0, 0, true},         {1.0, std::nextafter(1.0, 2.0), 0, 0, false},
      {101, 100, 0, 0.01, true},      {101.5, 100, 0.5, 0.01, true},
      {101.6, 100, 0.5, 0.01, false}, {-0.0, 0.0, 0, 0, true},
      {1e-7, 0, 1e-6, 1, true},       {nan, nan, 0, 0, true},
      {nan, 1, 1e300, 1, false},      {1, nan, 1e300, 1, false},
      {inf, inf, 0, 0, true},         {inf, -inf, 1e300, 1, false},
      {1e308, inf, 1e300, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.actual) + " against " + std::to_string(row.expected));
    const CheckResult result = compare("c", "h", "N11", {0}, {0.0}, {row.actual}, {row.expected},
                                       {row.absolute, row.relative});
    EXPECT_EQ(result.passed, row.passes);
  }
}

TEST(Check, TheLineNamesTheWorstRow) {
  // The differences are 0, 0.5 and about 0.1, so the middle row is the worst.
  const CheckResult result = compare("N11 = E1 h eps11", "uniaxial", "N11", {0, 1, 2}, {0, 0.5, 1}, {0, 10.5, 20},
                                     {0, 10, 20.1}, {0.1, 0.0});
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.worstRow, 1u);
  EXPECT_EQ(result.line,
            "FAIL N11 = E1 h eps11 (3 rows): worst row 1 (time 0.5): N11 10.5 against 10, difference 0.5 "
            "(allowed 0.1)");
  // The single row is numbered 4 though it is first in the lists: the line quotes the given
  // number, not the position. A passing check still reports its worst row.
  const CheckResult passed = compare("p", "h", "eps22", {4}, {2}, {1}, {1}, {0, 0});
  EXPECT_EQ(passed.line, "PASS p (1 row): worst row 4 (time 2): eps22 1 against 1, difference 0 (allowed 0)");
}

TEST(Check, NoRowIsAFailure) {
  // With empty lists no row can fail, so a plain loop would pass; the empty case has to be refused
  // explicitly.
  const CheckResult result = compare("none", "h", "N11", {}, {}, {}, {}, {0, 0});
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.line, "FAIL none: no row to check");
}

TEST(CheckReport, JunitHoldsEveryCheckEscaped) {
  CheckLog log;
  // The name holds the characters that would break a double-quoted XML attribute or open a tag.
  log.add(compare("a < b & \"c\"", "h1", "N11", {0}, {0}, {1}, {1}, {0, 0}));
  log.add(compare("fails", "h2", "N22", {0}, {0}, {1}, {2}, {0, 0}));
  EXPECT_EQ(log.failures(), 1u);
  const std::string xml = log.junit("run's.tcl");
  EXPECT_NE(xml.find("<testsuites name=\"zdxhost\" tests=\"2\" failures=\"1\" errors=\"0\">"), std::string::npos);
  EXPECT_NE(xml.find("<testsuite name=\"run&apos;s.tcl\" tests=\"2\" failures=\"1\""), std::string::npos);
  EXPECT_NE(xml.find("<testcase classname=\"h1\" name=\"a &lt; b &amp; &quot;c&quot;\">"), std::string::npos);
  EXPECT_NE(xml.find("<failure message=\"FAIL fails (1 row)"), std::string::npos);
  // The second argument is the error that ended the script, counted apart from the failed checks.
  // XML 1.0 has no way to write the character U+0001, even escaped, so it is replaced by a
  // question mark.
  const std::string withError = log.junit("s", "boom\x01");
  EXPECT_NE(withError.find("errors=\"1\""), std::string::npos);
  EXPECT_NE(withError.find("<error message=\"boom?\" type=\"script\">"), std::string::npos);
}

}  // namespace
}  // namespace zdx::history
