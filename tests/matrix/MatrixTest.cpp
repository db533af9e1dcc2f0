/*
 * Checks the dense matrix container: its element order, the shapes it keeps, how it copies and
 * assigns, and the work areas shared by all matrices. Storage request counts and block addresses
 * show whether an operation allocated or reused memory. A failed construction leaves a 0 x 0
 * matrix and a message, and a failed assignment the same without a message. Failing to create the
 * work areas ends the process. The fixture creates those areas beforehand, so a planned failure
 * reaches the matrix's own request.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ContainerTestSupport.h"
#include "matrix/Matrix.h"

using MatrixTest = ContainerTest;

TEST_F(MatrixTest, ElementsAreColumnMajor) {
  Matrix m(2, 3);
  EXPECT_EQ(m.elementCount, 6);
  m(1, 2) = 9.0;
  // Row 1 of column 2 with two rows per column lies at 2 * 2 + 1 = 5.
  EXPECT_EQ(m.data[5], 9.0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(bitsOf(m.data[k]), bitsOf(0.0));
}

TEST_F(MatrixTest, EmptyShapesKeepTheirCountsAndHaveNoStorage) {
  struct Row {
    int r, c;
  } rows[] = {{3, 0}, {0, 3}, {0, 0}, {-2, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.r << " x " << row.c);
    Matrix m(row.r, row.c);
    EXPECT_EQ(m.rows, row.r);
    EXPECT_EQ(m.cols, row.c);
    EXPECT_EQ(m.elementCount, row.r * row.c);
    EXPECT_EQ(m.data, nullptr);
  }
}

TEST_F(MatrixTest, FailedRequestsLeaveZeroByZeroAfterTheMessage) {
  plenarix::storage::planFailure(0);
  Matrix m(2, 3);
  EXPECT_EQ(m.rows, 0);
  EXPECT_EQ(m.cols, 0);
  EXPECT_EQ(m.elementCount, 0);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(messages.written(), "WARNING:Matrix::Matrix(int,int): Ran out of memory on init of size 6\n");

  messages.clear();
  Matrix source(4, 5);
  plenarix::storage::planFailure(0);
  Matrix copy(source);
  EXPECT_EQ(copy.rows, 0);
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(messages.written(), "WARNING:Matrix::Matrix(Matrix &): Ran out of memory on init of size 20\n");
}

TEST_F(MatrixTest, ElementCountOutsideTheIntRangeIsAFailedRequest) {
  const long before = plenarix::storage::requestCount();
  // The product is 10,000,000,000, while 32-bit wrapping would give 1,410,065,408, a count that
  // could be allocated. The request is refused before it is counted, and the message shows the
  // largest int instead.
  Matrix m(100000, 100000);
  EXPECT_EQ(plenarix::storage::requestCount(), before) << "never wrapped into a small request";
  EXPECT_EQ(m.rows, 0);
  EXPECT_EQ(m.cols, 0);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(messages.written(), "WARNING:Matrix::Matrix(int,int): Ran out of memory on init of size 2147483647\n");
}

TEST_F(MatrixTest, CopyIsDeep) {
  Matrix source(2, 2);
  source(0, 1) = -0.0;
  source(1, 0) = 4.0;
  Matrix copy(source);
  ASSERT_EQ(copy.rows, 2);
  ASSERT_EQ(copy.cols, 2);
  EXPECT_NE(copy.data, source.data);
  // Bits are compared because -0.0 == 0.0 would hide a lost sign.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(bitsOf(copy.data[k]), bitsOf(source.data[k]));

  Matrix empty(3, 0);
  Matrix emptyCopy(empty);
  EXPECT_EQ(emptyCopy.rows, 3);
  EXPECT_EQ(emptyCopy.data, nullptr);
}

// Both shapes hold six elements, yet a new block is requested: the shape decides, not the element
// count.
TEST_F(MatrixTest, AssignmentReplacesStorageOnAnyShapeChange) {
  Matrix target(2, 3);
  Matrix transposed(3, 2);
  transposed(2, 1) = 5.0;
  const long before = plenarix::storage::requestCount();
  target = transposed;
  EXPECT_EQ(plenarix::storage::requestCount(), before + 1);
  EXPECT_EQ(target.rows, 3);
  EXPECT_EQ(target.cols, 2);
  EXPECT_EQ(target(2, 1), 5.0);

  Matrix same(3, 2);
  same(0, 0) = 1.0;
  double* storage = target.data;
  const long beforeSameShape = plenarix::storage::requestCount();
  target = same;
  EXPECT_EQ(plenarix::storage::requestCount(), beforeSameShape) << "equal shapes overwrite in place";
  EXPECT_EQ(target.data, storage);
  EXPECT_EQ(target(0, 0), 1.0);
  // The 5.0 from the earlier assignment must be gone, which shows that the reused block was fully
  // overwritten.
  EXPECT_EQ(target(2, 1), 0.0);

  target = *&target;
  EXPECT_EQ(target.data, storage);
}

TEST_F(MatrixTest, AssignmentWithoutStorageLeavesTheTargetEmpty) {
  Matrix target(2, 2);
  Matrix source(3, 3);
  plenarix::storage::planFailure(0);
  target = source;
  EXPECT_EQ(target.rows, 0);
  EXPECT_EQ(target.cols, 0);
  EXPECT_EQ(target.elementCount, 0);
  EXPECT_EQ(target.data, nullptr);
  // Unlike the constructors, assignment stays silent, so callers can notice the failure only by
  // the empty target.
  EXPECT_TRUE(messages.calls().empty());
}

TEST_F(MatrixTest, WorkAreasAreCreatedOnceByTheFirstConstruction) {
  // The fixture has already created the areas; without this release the construction below would
  // request nothing.
  Matrix::releaseWorkAreas();
  ASSERT_EQ(Matrix::doubleWork, nullptr);
  const long before = plenarix::storage::requestCount();
  Matrix first(0, 0);
  // One request for each work area; a 0 x 0 matrix needs none for its elements.
  EXPECT_EQ(plenarix::storage::requestCount(), before + 2);
  EXPECT_NE(Matrix::doubleWork, nullptr);
  EXPECT_NE(Matrix::intWork, nullptr);
  EXPECT_EQ(Matrix::doubleWorkSize, 400);
  EXPECT_EQ(Matrix::intWorkSize, 20);

  double* work = Matrix::doubleWork;
  Matrix second(first);
  Matrix third(1, 1);
  EXPECT_EQ(Matrix::doubleWork, work);
}

using MatrixDeathTest = ContainerTest;

TEST_F(MatrixDeathTest, WorkAreaFailureEndsTheProcess) {
  // With 0 the first request fails, with 1 the second. Both belong to the work areas, which are
  // requested before the matrix's own element.
  for (int succeeding : {0, 1}) {
    SCOPED_TRACE(succeeding);  // the double area, then the int area
    EXPECT_EXIT(
        {
          plenarix::bindErrorStream(nullptr);
          Matrix::releaseWorkAreas();
          plenarix::storage::planFailure(succeeding);
          Matrix m(1, 1);
        },
        testing::ExitedWithCode(255), "^WARNING: Matrix::Matrix\\(\\) - out of memory creating work area's\n$");
  }
}

TEST_F(MatrixTest, NegativeCountOfAHostMatrixIsAFailedRequestWhenCopied) {
  Matrix odd(0, 0);
  // The fields are set by hand on a matrix without storage. Constructing a matrix with a negative
  // count is accepted quietly, but copying one counts as a failed request.
  odd.rows = -2;
  odd.cols = 3;
  odd.elementCount = -6;
  Matrix copy(odd);
  EXPECT_EQ(copy.rows, 0);
  EXPECT_EQ(copy.cols, 0);
  EXPECT_EQ(copy.elementCount, 0);
  EXPECT_EQ(messages.written(), "WARNING:Matrix::Matrix(Matrix &): Ran out of memory on init of size -6\n");

  messages.clear();
  Matrix target(2, 2);
  // Assigning the same source also gives an empty target, though its old block is given up without
  // a message.
  target = odd;
  EXPECT_EQ(target.rows, 0);
  EXPECT_EQ(target.elementCount, 0);
  EXPECT_EQ(target.data, nullptr);
  EXPECT_TRUE(messages.calls().empty());
}
