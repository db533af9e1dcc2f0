// The shared default matrix when storage cannot be had: the Matrix object itself missing ends the
// process; its element storage missing leaves an empty matrix that the order-1 defaults never
// write, while every other order gets a whole matrix assigned again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "FrameworkTestSupport.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "section/Plenarix.h"

namespace {

using framework_test::bits;
using framework_test::entryBits;
using framework_test::notImplemented;
using framework_test::TestSection;
using Getter = const Matrix& (*)(SectionForceDeformation&);

struct MatrixDefault {
  const char* name;
  Getter get;
  const char* failureMessage;
};

const MatrixDefault matrixDefaults[] = {
    {"getSectionFlexibility",
     [](SectionForceDeformation& s) -> const Matrix& { return s.getSectionFlexibility(); },
     "SectionForceDeformation::getSectionFlexibility -- failed to allocate flexibility matrix\n"},
    {"getInitialFlexibility",
     [](SectionForceDeformation& s) -> const Matrix& { return s.getInitialFlexibility(); },
     "SectionForceDeformation::getInitialFlexibility -- failed to allocate flexibility matrix\n"},
    {"getSectionTangentSensitivity",
     [](SectionForceDeformation& s) -> const Matrix& { return s.getSectionTangentSensitivity(0); },
     "SectionForceDeformation::getSectionTangentSensitivity -- failed to allocate matrix\n"},
    {"getInitialTangentSensitivity",
     [](SectionForceDeformation& s) -> const Matrix& { return s.getInitialTangentSensitivity(0); },
     "SectionForceDeformation::getInitialTangentSensitivity -- failed to allocate matrix\n"},
    {"getSectionFlexibilitySensitivity",
     [](SectionForceDeformation& s) -> const Matrix& { return s.getSectionFlexibilitySensitivity(0); },
     "SectionForceDeformation::getSectionFlexibilitySensitivity -- failed to allocate matrix\n"},
    {"getInitialFlexibilitySensitivity",
     [](SectionForceDeformation& s) -> const Matrix& { return s.getInitialFlexibilitySensitivity(0); },
     "SectionForceDeformation::getInitialFlexibilitySensitivity -- failed to allocate matrix\n"},
};

void PrintTo(const MatrixDefault& matrixDefault, std::ostream* out) { *out << matrixDefault.name; }

class DefaultMatrixDeathTest : public ::testing::TestWithParam<MatrixDefault> {
 protected:
  void TearDown() override { plenarix::storage::clearFailurePlan(); }
};

// No stream is bound, so the message goes to standard error.
TEST_P(DefaultMatrixDeathTest, NoMatrixEndsTheProcess) {
  Plenarix section(7, 9.0, 18.0, 0.5, 3.0, 1.0, 2.0);
  EXPECT_EXIT(
      {
        plenarix::storage::planFailure(0);
        GetParam().get(section);
      },
      ::testing::ExitedWithCode(255), ::testing::Eq(std::string(GetParam().failureMessage)));
}

INSTANTIATE_TEST_SUITE_P(Each, DefaultMatrixDeathTest, ::testing::ValuesIn(matrixDefaults),
                         [](const ::testing::TestParamInfo<MatrixDefault>& row) {
                           return std::string(row.param.name);
                         });

class MissingStorageTest : public framework_test::MessageCapture {};

// The Matrix object is had but its storage is not: the constructor's message, then a 0 × 0
// matrix. Every default hands that out empty and writes nothing into it, now and later.
TEST_F(MissingStorageTest, DefaultsHandOutTheEmptyMatrixUnwritten) {
  for (const MatrixDefault& first : matrixDefaults) {
    SCOPED_TRACE(first.name);
    errors.clear();
    TestSection section(1);
    section.tangent(0, 0) = 4.0;
    section.initialTangent(0, 0) = 2.0;

    plenarix::storage::planFailure(1);
    const Matrix& result = first.get(section);
    plenarix::storage::clearFailurePlan();
    EXPECT_EQ(messages(), "WARNING:Matrix::Matrix(int,int): Ran out of memory on init of size 1\n");
    EXPECT_EQ(&result, section.sharedMatrix());

    for (const MatrixDefault& later : matrixDefaults) {
      SCOPED_TRACE(later.name);
      const Matrix& again = later.get(section);
      EXPECT_EQ(&again, &result);
      EXPECT_EQ(again.rows, 0);
      EXPECT_EQ(again.cols, 0);
      EXPECT_EQ(again.elementCount, 0);
      EXPECT_EQ(again.data, nullptr);
    }
  }
}

// Only order 1 writes into the matrix's own storage. For the membrane section (order 8) the
// flexibility is Solve's whole copy of the tangent, which makes the storage anew: the matrix that
// could not get storage at its creation is 8 × 8 again at the next flexibility query.
TEST_F(MissingStorageTest, MembraneFlexibilityMakesTheEmptyMatrixWholeAgain) {
  Plenarix section(7, 9.0, 18.0, 0.5, 3.0, 1.0, 2.0);
  const Matrix tangent(section.getSectionTangent());
  plenarix::storage::planFailure(1);
  const Matrix& first = section.getSectionFlexibility();
  plenarix::storage::clearFailurePlan();
  EXPECT_EQ(first.rows, 8);
  EXPECT_EQ(first.cols, 8);
  EXPECT_EQ(entryBits(first), entryBits(tangent));
  errors.clear();

  for (const MatrixDefault& row : matrixDefaults) {
    SCOPED_TRACE(row.name);
    const Matrix& result = row.get(section);
    EXPECT_EQ(&result, &first);
    EXPECT_EQ(result.rows, 8);
    EXPECT_EQ(result.cols, 8);
    ASSERT_NE(result.data, nullptr);
  }
  EXPECT_EQ(entryBits(section.getSectionFlexibility()), entryBits(tangent));
}

// One failed storage request anywhere inside a flexibility sensitivity (the copy of the tangent
// sensitivity, either product or its copy, the negated copy, the assignment) may leave the shared
// matrix without storage, in whatever shape the failed step gave it. Once memory is back the
// flexibility is the tangent again, and the sensitivity is its 8 × 8 of -0.0.
TEST_F(MissingStorageTest, FlexibilityComesBackAfterAFailedRequestInTheSensitivity) {
  for (int failing = 0; failing < 8; ++failing) {
    SCOPED_TRACE(failing);
    Plenarix section(7, 9.0, 18.0, 0.5, 3.0, 1.0, 2.0);
    const Matrix tangent(section.getSectionTangent());
    ASSERT_EQ(section.getSectionFlexibility().elementCount, 64);

    plenarix::storage::planFailure(failing);
    section.getSectionFlexibilitySensitivity(0);
    plenarix::storage::clearFailurePlan();

    const Matrix& flexibility = section.getSectionFlexibility();
    EXPECT_EQ(flexibility.rows, 8);
    EXPECT_EQ(flexibility.cols, 8);
    EXPECT_EQ(entryBits(flexibility), entryBits(tangent));

    const Matrix& sensitivity = section.getSectionFlexibilitySensitivity(0);
    ASSERT_EQ(sensitivity.elementCount, 64);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(bits(sensitivity.data[k]), bits(-0.0)) << k;
  }
}

}  // namespace
