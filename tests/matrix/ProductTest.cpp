// Matrix operator*: the product's shape, its sums in ascending k from 0.0, the sizes message, and
// the two storage requests with what their failures leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArithmeticTestSupport.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"

using namespace arithmetic_test;

using MatrixProductTest = ContainerTest;

namespace {

// The spelling must match the library's text exactly, since the tests compare whole messages.
const char* const sizesMessage = "Matrix::operator*(Matrix): incompatable sizes\n";

}  // namespace

TEST_F(MatrixProductTest, ShapeIsLeftRowsByRightColumns) {
  struct Row {
    int leftRows, leftCols, rightRows, rightCols;
    bool sizesAgree;
  };
  const Row rows[] = {
      {2, 3, 3, 4, true},                       // 2 × 4
      {2, 3, 2, 4, false},                      // 2 × 4 of zeros after the message
      {1, 1, 1, 1, true},  {2, 0, 0, 3, true},  // no terms: 2 × 3 of zeros, no message
      {0, 3, 3, 4, true},                       // 0 × 4, no storage
      {3, 2, 4, 1, false},
  };
  Operands draw(11);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.leftRows << " x " << row.leftCols << " times " << row.rightRows << " x "
                                    << row.rightCols);
    // Messages from an earlier row would otherwise spoil the comparison of this row's calls.
    messages.clear();
    std::vector<double> l(row.leftRows * row.leftCols), r(row.rightRows * row.rightCols);
    draw.fill(l.data(), static_cast<int>(l.size()));
    draw.fill(r.data(), static_cast<int>(r.size()));
    const Matrix left = matrixOf(row.leftRows, row.leftCols, l);
    const Matrix right = matrixOf(row.rightRows, row.rightCols, r);

    const Matrix product = left * right;
    EXPECT_EQ(product.rows, row.leftRows);
    EXPECT_EQ(product.cols, row.rightCols);
    // The result has the outer shape even when the inner sizes disagree. This is an assertion
    // because the comparison below relies on the count.
    ASSERT_EQ(product.elementCount, row.leftRows * row.rightCols);
    // Starting from zeros covers the rows whose sizes disagree: the reference is not applied, so
    // the product must hold +0.0 throughout.
    std::vector<double> expected(product.elementCount, 0.0);
    if (row.sizesAgree) {
      referenceMatrixTimesMatrix(expected, row.leftRows, row.rightCols, 0.0, l, r, row.leftCols, 1.0);
      EXPECT_TRUE(messages.calls().empty());
    } else {
      EXPECT_EQ(messages.calls(), std::vector<zdx::StreamCall>{writeText(sizesMessage)});
    }
    EXPECT_TRUE(sameBits(expected, product.data));
  }
}

// Near 1e16 neighbouring doubles are 2 apart, so adding 1.0 is a tie that rounds to the even
// neighbour, 1e16 itself.
TEST_F(MatrixProductTest, SumsRunInAscendingKFromZero) {
  // Row 0: (0.0 + 1e16) + 1.0 rounds back to 1e16, and adding -1e16 leaves +0.0, where another
  // order of the terms gives 1.0. Row 1: three -0.0 products added to the starting +0.0 stay +0.0.
  const Matrix left = matrixOf(2, 3, {1e16, -0.0, 1.0, -0.0, -1e16, -0.0});
  // Multiplying by ones keeps each left element as its own term. The left elements are listed by
  // column, so row 0 is 1e16, 1.0, -1e16 and row 1 is three times -0.0.
  const Matrix right = matrixOf(3, 1, {1.0, 1.0, 1.0});
  const Matrix product = left * right;
  ASSERT_EQ(product.elementCount, 2);
  // The comparison is by bits, so a sum started from the first term, which would leave -0.0 in row
  // 1, fails.
  EXPECT_TRUE(sameBits({0.0, 0.0}, product.data));
}

TEST_F(MatrixProductTest, MakesTwoStorageRequests) {
  const Matrix left(3, 3);
  const Matrix right(3, 3);
  // Taken after both operands are built, so only the multiplication is counted.
  const long before = plenarix::storage::requestCount();
  const Matrix product = left * right;
  EXPECT_EQ(plenarix::storage::requestCount() - before, 2) << "the product and its returned copy";
  EXPECT_NE(product.data, nullptr);
}

TEST_F(MatrixProductTest, FailedProductStorageGivesAnEmptyResultAndBothMessages) {
  const Matrix left = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrix right = matrixOf(3, 4, std::vector<double>(12, 1.0));
  // The first request is the product's own block of 2 * 4 = 8 elements.
  plenarix::storage::planFailure(0);
  const Matrix product = left * right;
  EXPECT_EQ(product.rows, 0);
  EXPECT_EQ(product.cols, 0);
  EXPECT_EQ(product.elementCount, 0);
  EXPECT_EQ(product.data, nullptr);
  // The inner sizes agree, yet the sizes message follows the out of memory message when the
  // product has no storage. Both texts and their order are fixed here.
  EXPECT_EQ(messages.written(),
            std::string("WARNING:Matrix::Matrix(int,int): Ran out of memory on init of size 8\n") + sizesMessage);
  ASSERT_FALSE(messages.calls().empty());
  EXPECT_EQ(messages.calls().back(), writeText(sizesMessage));
}

TEST_F(MatrixProductTest, FailedCopyGivesAnEmptyResultAfterTheCopyMessage) {
  const Matrix left = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrix right = matrixOf(3, 4, std::vector<double>(12, 1.0));
  // Lets the product's block through and fails the request of the returned copy. The sums are done
  // by then, so only the copy constructor's message appears.
  plenarix::storage::planFailure(1);
  const Matrix product = left * right;
  EXPECT_EQ(product.rows, 0);
  EXPECT_EQ(product.cols, 0);
  EXPECT_EQ(product.data, nullptr);
  EXPECT_EQ(messages.written(), "WARNING:Matrix::Matrix(Matrix &): Ran out of memory on init of size 8\n");
}
