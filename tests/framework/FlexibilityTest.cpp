/*
 * Exercises the default flexibility queries of SectionForceDeformation, through a TestSection
 * whose tangents are set by hand and through a Plenarix section. At order 1 the result is the
 * reciprocal of a non-zero tangent; at the other orders tested it is a copy of the tangent, with
 * one message per query. The current and the initial query write into one shared matrix, so a
 * returned reference shows whatever the latest query left there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FrameworkTestSupport.h"
#include "matrix/Matrix.h"
#include "section/Plenarix.h"

namespace {

using framework_test::bits;
using framework_test::entryBits;
using framework_test::notImplemented;
using framework_test::TestSection;
using ::testing::ElementsAre;

class FlexibilityTest : public framework_test::MessageCapture {};

TEST_F(FlexibilityTest, OrderOneInvertsTheTangent) {
  TestSection section(1);
  section.tangent(0, 0) = 4.0;
  const Matrix& flexibility = section.getSectionFlexibility();
  EXPECT_EQ(&flexibility, section.sharedMatrix());
  EXPECT_EQ(flexibility.rows, 1);
  EXPECT_EQ(flexibility.cols, 1);
  EXPECT_EQ(flexibility(0, 0), 0.25);
  EXPECT_EQ(messages(), "");
}

// A zero tangent is not inverted: the shared matrix keeps what it held.
TEST_F(FlexibilityTest, OrderOneKeepsTheLastValueWhenTheTangentIsZero) {
  TestSection section(1);
  section.tangent(0, 0) = 4.0;
  section.getSectionFlexibility();
  // -0.0 compares equal to 0.0, so it too must count as zero; dividing by it would give negative
  // infinity instead of leaving 0.25.
  for (const double zero : {0.0, -0.0}) {
    SCOPED_TRACE(zero);
    section.tangent(0, 0) = zero;
    EXPECT_EQ(bits(section.getSectionFlexibility()(0, 0)), bits(0.25));
  }
}

TEST_F(FlexibilityTest, OrderOneReportsZeroForAZeroTangentOnFirstUse) {
  TestSection section(1);
  EXPECT_EQ(bits(section.getSectionFlexibility()(0, 0)), bits(0.0));
}

// What the shared matrix keeps is whatever its last writer left, a tangent sensitivity included.
TEST_F(FlexibilityTest, OrderOneKeepsWhatAnotherDefaultLeft) {
  TestSection section(1);
  section.tangent(0, 0) = 2.0;
  section.getSectionFlexibilitySensitivity(0);  // leaves -0.0
  section.tangent(0, 0) = 0.0;
  // -0.0 == 0.0 holds, so only the bit patterns show that the earlier value was kept and not
  // replaced by a fresh 0.0.
  EXPECT_EQ(bits(section.getSectionFlexibility()(0, 0)), bits(-0.0));
}

TEST_F(FlexibilityTest, OrderOneDividesEveryNonZeroTangent) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    double tangent;
    double expected;
  };
  // Only an exact zero is exempt from division. 1 / -8 is -0.125, 1 / -inf keeps its sign as -0.0,
  // and 1 / 5e-324 is too large for a double and becomes infinity.
  const Row rows[] = {
      {"negative", -8.0, -0.125},
      {"infinite", inf, 0.0},
      {"negative infinite", -inf, -0.0},
      {"smallest subnormal", 5e-324, inf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestSection section(1);
    section.tangent(0, 0) = row.tangent;
    EXPECT_EQ(bits(section.getSectionFlexibility()(0, 0)), bits(row.expected));
  }

  // NaN is not equal to zero, so it is divided too; the bits of the resulting NaN are not fixed,
  // hence isnan instead of a table row.
  TestSection section(1);
  section.tangent(0, 0) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(section.getSectionFlexibility()(0, 0)));
}

TEST_F(FlexibilityTest, AsksTheOrderFirstAndThenTheTangent) {
  TestSection section(1);
  section.getSectionFlexibility();
  section.getInitialFlexibility();
  EXPECT_THAT(section.log, ElementsAre("getSectionFlexibility", "getComponentCount", "getSectionTangent",
                                       "getInitialFlexibility", "getComponentCount", "getInitialTangent"));
}

TEST_F(FlexibilityTest, InitialFlexibilityInvertsTheInitialTangentIntoTheSameMatrix) {
  TestSection section(1);
  section.tangent(0, 0) = 4.0;
  section.initialTangent(0, 0) = 2.0;
  const Matrix& initial = section.getInitialFlexibility();
  EXPECT_EQ(initial(0, 0), 0.5);
  // Both references name the same matrix, so 0.5 had to be read above: from here on initial(0, 0)
  // is 0.25 as well.
  const Matrix& current = section.getSectionFlexibility();
  EXPECT_EQ(&initial, &current);
  EXPECT_EQ(current(0, 0), 0.25);
}

// Every order but 1 goes to Solve, which leaves a copy of the tangent and one line per call.
TEST_F(FlexibilityTest, OtherOrdersReportACopyOfTheTangent) {
  for (const int order : {0, 2, 3}) {
    SCOPED_TRACE(order);
    errors.clear();
    TestSection section(order);
    // Gives the entries distinct values, -1.5, -0.5, 0.5, 1.5 for order 2, so a transposed or
    // inverted result would not match.
    for (int k = 0; k < section.tangent.elementCount; ++k) section.tangent.data[k] = k - 1.5;
    for (int k = 0; k < section.initialTangent.elementCount; ++k) {
      section.initialTangent.data[k] = -k;
    }

    const Matrix& flexibility = section.getSectionFlexibility();
    EXPECT_EQ(&flexibility, section.sharedMatrix());
    EXPECT_NE(&flexibility, &section.tangent);
    EXPECT_EQ(flexibility.rows, order);
    EXPECT_EQ(flexibility.cols, order);
    EXPECT_EQ(entryBits(flexibility), entryBits(section.tangent));
    EXPECT_EQ(messages(), notImplemented);

    EXPECT_EQ(entryBits(section.getInitialFlexibility()), entryBits(section.initialTangent));
    EXPECT_EQ(occurrences(notImplemented), 2);
  }
}

TEST_F(FlexibilityTest, MembraneSectionReportsItsTangentOncePerQuery) {
  Plenarix section(7, 9.0, 18.0, 0.5, 3.0, 1.0, 2.0);
  const Matrix tangent(section.getSectionTangent());

  const Matrix& flexibility = section.getSectionFlexibility();
  EXPECT_EQ(flexibility.rows, 8);
  EXPECT_EQ(flexibility.cols, 8);
  EXPECT_EQ(entryBits(flexibility), entryBits(tangent));
  EXPECT_EQ(flexibility(0, 1), 18.0);
  EXPECT_EQ(flexibility(3, 4), -0.5);
  EXPECT_EQ(occurrences(notImplemented), 1);

  EXPECT_EQ(&section.getSectionFlexibility(), &flexibility);
  EXPECT_EQ(&section.getInitialFlexibility(), &flexibility);
  // This still holds after getInitialFlexibility, so the initial tangent of an undeformed section
  // has the same entries as its current one.
  EXPECT_EQ(entryBits(flexibility), entryBits(tangent));
  EXPECT_EQ(messages(), std::string(notImplemented) + notImplemented + notImplemented);
}

}  // namespace
