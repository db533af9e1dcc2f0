/*
 * Pins down what a section answers for sensitivities when it relies on the base class defaults,
 * and how those answers share storage. A section hands out one Vector and one Matrix, so the tests
 * keep a reference from one getter and watch later calls rewrite the object behind it. The
 * flexibility sensitivity is formed from two such results, which makes the order of calls and the
 * copy between them matter. Zeros are compared by bit pattern, because the sign of a zero shows
 * which arithmetic produced it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FrameworkTestSupport.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "section/Plenarix.h"

namespace {

using framework_test::bits;
using framework_test::entries;
using framework_test::entryBits;
using framework_test::makeMatrix;
using framework_test::notImplemented;
using framework_test::TestSection;
using ::testing::ElementsAre;

class SensitivityTest : public framework_test::MessageCapture {};

// Kept as bits because -0.0 == 0.0 holds for doubles: a plain comparison would accept a zero that
// was never multiplied by -1.0.
const std::uint64_t negativeZero = bits(-0.0);

Plenarix membrane() { return Plenarix(7, 9.0, 18.0, 0.5, 3.0, 1.0, 2.0); }

TEST_F(SensitivityTest, VectorDefaultsShareOneZeroVector) {
  TestSection section(3);
  const Vector& resultant = section.getResultantSensitivity(0, true);
  // Comparing addresses, not values, is the point: a second Vector of zeros would pass a
  // comparison of entries.
  EXPECT_EQ(&resultant, section.sharedVector());
  EXPECT_THAT(entries(resultant), ElementsAre(0.0, 0.0, 0.0));
  EXPECT_EQ(&section.getDeformationSensitivity(0), &resultant);

  // The order is asked only when the Vector is created.
  EXPECT_THAT(section.log,
              ElementsAre("getResultantSensitivity", "getComponentCount", "getDeformationSensitivity"));
}

TEST_F(SensitivityTest, VectorDefaultsIgnoreTheParameterAndTheFlag) {
  Plenarix section = membrane();
  const Vector& first = section.getDeformationSensitivity(0);
  ASSERT_EQ(first.size, 8);
  // The indices include a negative one, and none needs a parameter registered first: the defaults
  // answer the same object for each.
  for (const int gradIndex : {0, 1, 7, -1}) {
    for (const bool flag : {true, false}) {
      SCOPED_TRACE(gradIndex);
      EXPECT_EQ(&section.getResultantSensitivity(gradIndex, flag), &first);
      EXPECT_EQ(&section.getDeformationSensitivity(gradIndex), &first);
    }
  }
  // Checked after the loop, so it also shows that none of the repeated calls wrote to the entries;
  // the bits demand +0.0.
  EXPECT_EQ(entryBits(first), std::vector<std::uint64_t>(8, bits(0.0)));
}

// The flexibility and the tangent sensitivity are one object: a kept flexibility is zeroed.
TEST_F(SensitivityTest, TangentSensitivityZeroesAKeptFlexibility) {
  Plenarix section = membrane();
  // Held by reference on purpose: the later calls rewrite this same object, and the checks below
  // read the change through it.
  const Matrix& flexibility = section.getSectionFlexibility();
  // A nonzero entry has to be there first, or the zeroing below would prove nothing.
  ASSERT_EQ(flexibility(0, 0), 18.0);

  const Matrix& sensitivity = section.getSectionTangentSensitivity(0);
  EXPECT_EQ(&sensitivity, &flexibility);
  EXPECT_EQ(entryBits(flexibility), std::vector<std::uint64_t>(64, bits(0.0)));

  // The result is dropped because the call refills the shared matrix, already visible through
  // `flexibility`. It makes the entries nonzero again before the initial tangent sensitivity
  // clears them.
  section.getInitialFlexibility();
  ASSERT_EQ(flexibility(1, 1), 36.0);
  EXPECT_EQ(&section.getInitialTangentSensitivity(0), &flexibility);
  EXPECT_EQ(entryBits(flexibility), std::vector<std::uint64_t>(64, bits(0.0)));
}

TEST_F(SensitivityTest, TangentSensitivityStartsAsAZeroMatrixOfTheOrder) {
  // An order other than the 8 of the membrane shows that the size comes from the section: 3 rows
  // and 3 columns, so 9 entries.
  TestSection section(3);
  const Matrix& sensitivity = section.getSectionTangentSensitivity(4);
  EXPECT_EQ(&sensitivity, section.sharedMatrix());
  EXPECT_EQ(sensitivity.rows, 3);
  EXPECT_EQ(sensitivity.cols, 3);
  EXPECT_EQ(entryBits(sensitivity), std::vector<std::uint64_t>(9, bits(0.0)));
  // Answering zeros involves no inversion, so nothing may be reported.
  EXPECT_EQ(messages(), "");
}

// With the defaults in force dK is zero, so every entry is +0.0 times -1.0: -0.0. Without the
// copy of dK taken at once, dK would be the flexibility itself and the result -(F·F·F).
TEST_F(SensitivityTest, OrderOneFlexibilitySensitivityIsNegativeZero) {
  using Getter = const Matrix& (SectionForceDeformation::*)(int);
  // Each row pairs a getter with the single tangent entry it has to invert. With tangent 2 the
  // flexibility is 0.5 and the product 0.5 · 0.0 · 0.5 = +0.0, which times -1.0 gives -0.0. With
  // tangent 0 the result must be the same, so the flexibility has to stay finite there: infinity
  // times zero would be NaN.
  struct Row {
    const char* name;
    Getter get;
    double tangent;
  };
  const Row rows[] = {
      {"section, tangent 2", &SectionForceDeformation::getSectionFlexibilitySensitivity, 2.0},
      {"section, tangent 0", &SectionForceDeformation::getSectionFlexibilitySensitivity, 0.0},
      {"initial, tangent 2", &SectionForceDeformation::getInitialFlexibilitySensitivity, 2.0},
      {"initial, tangent 0", &SectionForceDeformation::getInitialFlexibilitySensitivity, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestSection section(1);
    // Both tangents get the value, so the row holds whichever of the two the getter under test
    // inverts.
    section.tangent(0, 0) = row.tangent;
    section.initialTangent(0, 0) = row.tangent;
    const Matrix& result = (section.*row.get)(0);
    EXPECT_EQ(&result, section.sharedMatrix());
    ASSERT_EQ(result.elementCount, 1);
    EXPECT_EQ(bits(result(0, 0)), negativeZero);
    // The shared matrix holds the sensitivity now, not the flexibility.
    EXPECT_EQ(bits((*section.sharedMatrix())(0, 0)), negativeZero);
  }
  EXPECT_EQ(messages(), "");
}

// The tangent sensitivity must be asked before the flexibility. Both defaults write to the shared
// matrix, so dK has to be taken and copied before the flexibility overwrites it. The tangent comes
// last because the default flexibility asks for it in turn.
TEST_F(SensitivityTest, FlexibilitySensitivityCallsInTheFixedOrder) {
  TestSection section(1);
  section.getSectionFlexibilitySensitivity(0);
  EXPECT_THAT(section.log, ElementsAre("getComponentCount", "getSectionTangentSensitivity", "getComponentCount",
                                       "getSectionFlexibility", "getComponentCount", "getSectionTangent"));

  // Without this the second list would still begin with the six calls of the first getter.
  section.log.clear();
  section.getInitialFlexibilitySensitivity(0);
  EXPECT_THAT(section.log, ElementsAre("getComponentCount", "getInitialTangentSensitivity", "getComponentCount",
                                       "getInitialFlexibility", "getComponentCount", "getInitialTangent"));
}

TEST_F(SensitivityTest, MembraneFlexibilitySensitivitiesAreNegativeZerosWithOneLineEach) {
  using Getter = const Matrix& (SectionForceDeformation::*)(int);
  const Getter getters[] = {&SectionForceDeformation::getSectionFlexibilitySensitivity,
                            &SectionForceDeformation::getInitialFlexibilitySensitivity};
  for (const Getter get : getters) {
    for (const int gradIndex : {0, 1, -2}) {
      SCOPED_TRACE(gradIndex);
      // The captured text outlives the section of one pass, so it is emptied to let the counts
      // below start from zero.
      errors.clear();
      Plenarix section = membrane();
      const Matrix& result = (section.*get)(gradIndex);
      EXPECT_EQ(result.rows, 8);
      EXPECT_EQ(result.cols, 8);
      EXPECT_EQ(entryBits(result), std::vector<std::uint64_t>(64, negativeZero));
      // Exactly one line for the whole product: the flexibility reports, while the zero tangent
      // sensitivity adds nothing.
      EXPECT_EQ(messages(), notImplemented);

      (section.*get)(gradIndex);
      // The report is made on each call, not once per section, so the second call brings the count
      // to two.
      EXPECT_EQ(occurrences(notImplemented), 2);
    }
  }
}

// A section with its own tangent sensitivity and flexibility gets -(F·dK·F) of them, formed left
// to right.
class OwnOperandsSection : public TestSection {
 public:
  // Neither matrix is symmetric and they do not commute, so a wrong order or a transposed operand
  // changes the result: dK·F·F would start with 15 where F·dK·F starts with 7. Since the getters
  // below return these members and not the shared matrix, computing the flexibility cannot
  // overwrite dK here.
  OwnOperandsSection() : TestSection(2), dK(makeMatrix({{0, 1}, {2, 0}})), F(makeMatrix({{1, 2}, {3, 4}})) {}
  const Matrix& getSectionTangentSensitivity(int) override { return dK; }
  const Matrix& getSectionFlexibility() override { return F; }
  const Matrix& getInitialTangentSensitivity(int) override { return dK; }
  const Matrix& getInitialFlexibility() override { return F; }
  Matrix dK;
  Matrix F;
};

TEST_F(SensitivityTest, FlexibilitySensitivityIsMinusFTimesDKTimesF) {
  OwnOperandsSection section;
  // F·dK = [4 1; 8 3]; (F·dK)·F = [7 12; 17 28].
  const Matrix expected = makeMatrix({{-7, -12}, {-17, -28}});
  // Small whole numbers keep each product and sum exact, which is why the bits can be compared
  // without a tolerance.
  EXPECT_EQ(entryBits(section.getSectionFlexibilitySensitivity(0)), entryBits(expected));
  EXPECT_EQ(entryBits(section.getInitialFlexibilitySensitivity(0)), entryBits(expected));
  EXPECT_EQ(section.getSectionFlexibilitySensitivity(0).rows, 2);
  // The operands are only read.
  EXPECT_EQ(entryBits(section.F), entryBits(makeMatrix({{1, 2}, {3, 4}})));
  EXPECT_EQ(messages(), "");
}

TEST_F(SensitivityTest, AllMatrixDefaultsShareOneMatrixCreatedOnce) {
  Plenarix section = membrane();
  // Whichever matrix getter runs first creates the object; the later ones must return this same
  // address, whatever their index.
  const Matrix* const shared = &section.getSectionTangentSensitivity(0);
  // The address of the entries is tracked apart from that of the Matrix, since an assignment could
  // keep the object and still reallocate its storage.
  const double* const storage = shared->data;
  EXPECT_EQ(&section.getInitialTangentSensitivity(1), shared);
  EXPECT_EQ(&section.getSectionFlexibility(), shared);
  EXPECT_EQ(&section.getInitialFlexibility(), shared);
  EXPECT_EQ(&section.getSectionFlexibilitySensitivity(2), shared);
  EXPECT_EQ(&section.getInitialFlexibilitySensitivity(3), shared);
  // Every result is 8 × 8, so the storage is overwritten in place throughout.
  EXPECT_EQ(shared->data, storage);
}

}  // namespace
