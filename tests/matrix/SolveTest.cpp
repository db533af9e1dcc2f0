// Matrix::Solve: the growth of the work areas, the copy into the result, the messages and the
// status, and a failed growth through the storage seam.
#include <gtest/gtest.h>

#include <vector>

#include "ArithmeticTestSupport.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"

using namespace arithmetic_test;

namespace {

// Accompanies status -1, which Solve returns even after it has copied the matrix into the result.
const char* const notImplemented = "Matrix::Solve - not implemented in dll\n";
// Written with status -3, whichever of the two areas failed to grow.
const char* const outOfMemory = "WARNING: Matrix::Solve() - out of memory creating work area's\n";

// Fresh work areas of 400 doubles and 20 ints for every test, and again afterwards, so that no
// test depends on what another one grew.
class SolveTest : public ContainerTest {
 protected:
  // The base fixture goes first, because it binds the stream that captures the library's messages.
  void SetUp() override {
    ContainerTest::SetUp();
    freshWorkAreas();
  }
  // The areas are renewed before the base unbinds the stream.
  void TearDown() override {
    freshWorkAreas();
    ContainerTest::TearDown();
  }

  // The failure plan is cleared first because a failure while the work areas are created ends the
  // process. Releasing leaves no areas, and the construction of any matrix then creates both.
  static void freshWorkAreas() {
    plenarix::storage::clearFailurePlan();
    Matrix::releaseWorkAreas();
    const Matrix creator(1, 1);
  }

  // Fills a matrix with elements drawn from the seed; the tests compare them with the result bit
  // for bit.
  static Matrix randomMatrix(int rows, int cols, std::uint64_t seed) {
    std::vector<double> elements(static_cast<std::size_t>(rows) * cols);
    Operands(seed).fill(elements.data(), rows * cols);
    return matrixOf(rows, cols, elements);
  }
};

}  // namespace

TEST_F(SolveTest, SmallMatrixNeedsNoWorkAreaAndIsCopied) {
  // 64 elements and 8 rows stay below the recorded 400 doubles and 20 ints.
  const Matrix s = randomMatrix(8, 8, 1);
  Matrix result(8, 8);
  double* const work = Matrix::doubleWork;
  int* const intWork = Matrix::intWork;
  const long before = plenarix::storage::requestCount();

  EXPECT_EQ(s.Solve(result), -1);

  EXPECT_EQ(plenarix::storage::requestCount(), before) << "no storage request at all";
  EXPECT_EQ(Matrix::doubleWork, work);
  EXPECT_EQ(Matrix::intWork, intWork);
  EXPECT_EQ(Matrix::doubleWorkSize, 400);
  EXPECT_EQ(Matrix::intWorkSize, 20);
  EXPECT_EQ(result.rows, 8);
  EXPECT_EQ(result.cols, 8);
  EXPECT_TRUE(sameBits(elementsOf(s), result.data));
  // Solve leaves the elements in the double area as well as in the result.
  EXPECT_TRUE(sameBits(s.data, Matrix::doubleWork, 64));
  EXPECT_EQ(messages.calls(), std::vector<zdx::StreamCall>{writeText(notImplemented)});
}

TEST_F(SolveTest, ResultTakesTheShapeOfTheMatrix) {
  const Matrix s = randomMatrix(3, 5, 2);
  // The target starts with another shape and NaN elements, so anything left of it would show.
  Matrix result = matrixOf(2, 2, {quietNaN, quietNaN, quietNaN, quietNaN});
  EXPECT_EQ(s.Solve(result), -1);
  EXPECT_EQ(result.rows, 3);
  EXPECT_EQ(result.cols, 5);
  ASSERT_EQ(result.elementCount, 15);
  EXPECT_TRUE(sameBits(elementsOf(s), result.data));
}

TEST_F(SolveTest, SolvingIntoItselfChangesNothing) {
  Matrix s = randomMatrix(4, 4, 3);
  const std::vector<double> before = elementsOf(s);
  // The result is the matrix itself, so Solve must not lose the elements while it writes them.
  EXPECT_EQ(s.Solve(s), -1);
  EXPECT_TRUE(sameBits(before, s.data));
  EXPECT_EQ(messages.written(), notImplemented);
}

TEST_F(SolveTest, WorkAreasGrowToExactlyTheSizeNeeded) {
  struct Row {
    int rows, cols;
    int doubleWorkSize, intWorkSize;
  };
  // The double area follows the element count and the int area the row count. For 21 x 21 that
  // means 441 > 400 and 21 > 20, so both grow; 20 x 20 needs exactly 400 and 20 and leaves them
  // alone.
  const Row rows[] = {
      {8, 8, 400, 20},   {20, 20, 400, 20},   // at the recorded sizes: the comparisons are strict
      {21, 21, 441, 21}, {1, 500, 500, 20},   // both grow; only the double area grows
      {21, 1, 400, 21},  {401, 1, 401, 401},  // only the int area grows; both grow
      {0, 0, 400, 20},   {3, 0, 400, 20},     // no elements: a 3 × 0 matrix has 3 rows
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rows << " x " << row.cols);
    // Grown areas are kept, so without this renewal a row would start from the sizes of the one
    // before.
    freshWorkAreas();
    messages.clear();
    double* const work = Matrix::doubleWork;
    int* const intWork = Matrix::intWork;
    const bool doubleGrows = row.doubleWorkSize != 400;
    const bool intGrows = row.intWorkSize != 20;
    const Matrix s = randomMatrix(row.rows, row.cols, 4);
    // The result already has the matching shape, so copying into it makes no request that would
    // disturb the count below.
    Matrix result(row.rows, row.cols);
    const long before = plenarix::storage::requestCount();

    EXPECT_EQ(s.Solve(result), -1);

    // One request for each area that grows, none otherwise.
    EXPECT_EQ(plenarix::storage::requestCount() - before, int{doubleGrows} + int{intGrows});
    EXPECT_EQ(Matrix::doubleWorkSize, row.doubleWorkSize);
    EXPECT_EQ(Matrix::intWorkSize, row.intWorkSize);
    ASSERT_NE(Matrix::doubleWork, nullptr);
    ASSERT_NE(Matrix::intWork, nullptr);
    if (!doubleGrows) {
      EXPECT_EQ(Matrix::doubleWork, work);
    }
    if (!intGrows) {
      EXPECT_EQ(Matrix::intWork, intWork);
    }
    EXPECT_TRUE(sameBits(s.data, Matrix::doubleWork, s.elementCount));
    EXPECT_TRUE(sameBits(elementsOf(s), result.data));
    EXPECT_EQ(messages.calls(), std::vector<zdx::StreamCall>{writeText(notImplemented)});
  }
}

TEST_F(SolveTest, GrownAreasAreKeptForSmallerMatrices) {
  Matrix result(1, 1);
  // Grows the areas to 441 doubles and 21 ints, which the calls below must leave in place.
  randomMatrix(21, 21, 5).Solve(result);
  double* const work = Matrix::doubleWork;
  int* const intWork = Matrix::intWork;
  // 1 x 441 needs exactly the 441 doubles available, so even a full area is not replaced.
  EXPECT_EQ(randomMatrix(1, 441, 6).Solve(result), -1);
  EXPECT_EQ(randomMatrix(8, 8, 7).Solve(result), -1);
  EXPECT_EQ(Matrix::doubleWork, work);
  EXPECT_EQ(Matrix::intWork, intWork);
  EXPECT_EQ(Matrix::doubleWorkSize, 441);
  EXPECT_EQ(Matrix::intWorkSize, 21);
}

TEST_F(SolveTest, FailedDoubleGrowthSkipsTheIntAreaAndLeavesTheResult) {
  const Matrix s = randomMatrix(21, 21, 8);
  Matrix result = matrixOf(2, 2, {1.0, -0.0, quietNaN, 4.0});
  int* const intWork = Matrix::intWork;
  const long before = plenarix::storage::requestCount();
  messages.clear();
  // Set after the matrices are built, as their own requests would use up the plan. The double area
  // is requested first, so it meets the failure.
  plenarix::storage::planFailure(0);

  EXPECT_EQ(s.Solve(result), -3);

  EXPECT_EQ(plenarix::storage::requestCount() - before, 1) << "no request for the int area";
  // The old block of 400 doubles is not kept when growth fails: the pointer is null and the
  // recorded size 0.
  EXPECT_EQ(Matrix::doubleWork, nullptr);
  EXPECT_EQ(Matrix::doubleWorkSize, 0);
  EXPECT_EQ(Matrix::intWork, intWork);
  EXPECT_EQ(Matrix::intWorkSize, 20);
  EXPECT_EQ(result.rows, 2);
  EXPECT_EQ(result.cols, 2);
  EXPECT_TRUE(sameBits({1.0, -0.0, quietNaN, 4.0}, result.data));
  EXPECT_EQ(messages.calls(), std::vector<zdx::StreamCall>{writeText(outOfMemory)});

  // The next matrix construction creates both areas again at the recorded sizes, and the next
  // Solve grows the empty double area as usual.
  plenarix::storage::clearFailurePlan();
  const Matrix next(2, 2);
  EXPECT_NE(Matrix::doubleWork, nullptr);
  EXPECT_NE(Matrix::intWork, nullptr);
  // The construction creates the area but leaves its recorded size at 0. That size, not the
  // pointer, makes the next Solve grow it: 441 > 0.
  EXPECT_EQ(Matrix::doubleWorkSize, 0);
  EXPECT_EQ(Matrix::intWorkSize, 20);
  messages.clear();
  EXPECT_EQ(s.Solve(result), -1);
  EXPECT_EQ(Matrix::doubleWorkSize, 441);
  EXPECT_EQ(Matrix::intWorkSize, 21);
  EXPECT_TRUE(sameBits(elementsOf(s), result.data));
  EXPECT_EQ(messages.written(), notImplemented);
}

TEST_F(SolveTest, FailedIntGrowthLeavesTheGrownDoubleAreaAndTheResult) {
  const Matrix s = randomMatrix(21, 21, 9);
  Matrix result = matrixOf(1, 2, {-0.0, quietNaN});
  messages.clear();
  // The double area grows with the first request, and the int area fails with the second.
  plenarix::storage::planFailure(1);

  EXPECT_EQ(s.Solve(result), -3);

  EXPECT_NE(Matrix::doubleWork, nullptr);
  // The growth that succeeded is not undone, so the two areas are left in different states.
  EXPECT_EQ(Matrix::doubleWorkSize, 441);
  EXPECT_EQ(Matrix::intWork, nullptr);
  EXPECT_EQ(Matrix::intWorkSize, 0);
  EXPECT_EQ(result.rows, 1);
  EXPECT_EQ(result.cols, 2);
  EXPECT_TRUE(sameBits({-0.0, quietNaN}, result.data));
  EXPECT_EQ(messages.calls(), std::vector<zdx::StreamCall>{writeText(outOfMemory)});

  // The double area exists, so a construction creates nothing; the next Solve grows the int area.
  plenarix::storage::clearFailurePlan();
  // Construction looks at the double area alone, so a missing int area stays missing until Solve
  // needs it.
  const Matrix next(2, 2);
  EXPECT_EQ(Matrix::intWork, nullptr);
  messages.clear();
  EXPECT_EQ(next.Solve(result), -1);
  EXPECT_NE(Matrix::intWork, nullptr);
  // Two rows exceed the recorded size of 0, and the area grows to exactly 2, not back to 20. The
  // four elements fit the 441 doubles, so that area is left alone.
  EXPECT_EQ(Matrix::intWorkSize, 2);
  EXPECT_EQ(messages.written(), notImplemented);
}
