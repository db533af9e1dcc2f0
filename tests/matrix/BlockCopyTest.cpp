// Block copies of element storage: short blocks are moved inline, longer ones by the C library;
// either way the result is that of one memmove, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ContainerTestSupport.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"

namespace {

// Distinct patterns, among them a signalling and a quiet NaN with payloads, both zeros and an
// infinity, so that any copy that goes through arithmetic or mixes up elements shows.
std::uint64_t pattern(int i) {
  // The values are held as integers because a signalling NaN that passes through a double
  // operation may come out quiet, which would change the pattern before the copy under test runs.
  constexpr std::uint64_t special[] = {
      0x7ff0000000000001u,  // signalling NaN
      0xfff8000000000abcu,  // negative quiet NaN with a payload
      0x8000000000000000u,  // -0.0
      0x0000000000000000u,  // +0.0
      0x7ff0000000000000u,  // +infinity
      0x0000000000000001u,  // smallest subnormal
  };
  constexpr int specials = sizeof special / sizeof special[0];
  // Indices 0, 3, 6 and so on walk through the six special values and wrap: index 3 gives the
  // quiet NaN, index 18 the signalling NaN again. The index must not be negative, or the remainder
  // would reach before the table.
  if (i % 3 == 0) return special[(i / 3) % specials];
  // Steps of 0.25 are exact in binary, so index 1 gives 1.25 and index 2 gives 1.5, and
  // neighbouring elements differ.
  return std::bit_cast<std::uint64_t>(1.0 + i * 0.25);
}

// The seed shifts the start of the pattern: with seed 1 the first element is 1.25, with seed 3 it
// is the quiet NaN.
void fill(double* block, int count, int seed) {
  for (int i = 0; i < count; ++i) block[i] = std::bit_cast<double>(pattern(i + seed));
}

// Compares memory, not values: == would call two equal NaNs different and -0.0 equal to +0.0.
bool sameBits(const double* a, const double* b, int count) {
  return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(double)) == 0;
}

}  // namespace

using BlockCopyTest = ContainerTest;

TEST_F(BlockCopyTest, CopyDoublesMovesLikeMemmoveEvenWhenBlocksOverlap) {
  // The source starts at element 10, so the largest count and the shifts of 3 touch elements 7 to
  // 32 at the outside. Spare elements remain on both sides.
  constexpr int room = 40;
  for (int count = 0; count <= 20; ++count) {
    // Negative and positive shifts cover overlap from either side, and shift 0 copies a block onto
    // itself.
    for (int shift = -3; shift <= 3; ++shift) {
      SCOPED_TRACE(testing::Message() << "count " << count << ", target " << shift << " from the source");
      std::vector<double> moved(room), expected(room);
      fill(moved.data(), room, 1);
      fill(expected.data(), room, 1);
      const int from = 10;
      plenarix::storage::copyDoubles(moved.data() + from + shift, moved.data() + from, count);
      std::memmove(expected.data() + from + shift, expected.data() + from,
                   static_cast<std::size_t>(count) * sizeof(double));
      // The whole buffer is compared, so a write before or after the target block fails too.
      EXPECT_TRUE(sameBits(moved.data(), expected.data(), room));
    }
  }
  // A negative count copies nothing.
  double one = 1.0;
  double other = 2.0;
  plenarix::storage::copyDoubles(&one, &other, -1);
  EXPECT_EQ(one, 1.0);
}

TEST_F(BlockCopyTest, VectorCopiesAndEqualSizeAssignmentsKeepEveryBit) {
  for (int n = 1; n <= 20; ++n) {
    SCOPED_TRACE(testing::Message() << "size " << n);
    Vector source(n);
    fill(source.data, n, n);
    const long before = plenarix::storage::requestCount();
    const Vector copy(source);
    EXPECT_EQ(plenarix::storage::requestCount(), before + 1) << "one request per copy";
    ASSERT_EQ(copy.size, n);
    EXPECT_NE(copy.data, source.data);
    EXPECT_TRUE(sameBits(copy.data, source.data, n));

    Vector target(n);
    // The target already has the right size, so the assignment has to overwrite this very block.
    double* const storage = target.data;
    target = source;
    EXPECT_EQ(target.data, storage);
    EXPECT_TRUE(sameBits(target.data, source.data, n));
  }
}

TEST_F(BlockCopyTest, MatrixCopiesAndEqualShapeAssignmentsKeepEveryBit) {
  const struct {
    int rows;
    int cols;
  } shapes[] = {{1, 1}, {1, 8}, {2, 3}, {3, 3}, {8, 8}, {3, 7}, {24, 24}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
    Matrix source(shape.rows, shape.cols);
    fill(source.data, source.elementCount, shape.cols);
    const long before = plenarix::storage::requestCount();
    const Matrix copy(source);
    EXPECT_EQ(plenarix::storage::requestCount(), before + 1) << "one request per copy";
    ASSERT_EQ(copy.elementCount, source.elementCount);
    EXPECT_TRUE(sameBits(copy.data, source.data, source.elementCount));

    Matrix target(shape.rows, shape.cols);
    double* const storage = target.data;
    // Counted only after the target exists, since its constructor makes a request of its own.
    const long beforeAssignment = plenarix::storage::requestCount();
    target = source;
    EXPECT_EQ(plenarix::storage::requestCount(), beforeAssignment);
    EXPECT_EQ(target.data, storage);
    EXPECT_TRUE(sameBits(target.data, source.data, source.elementCount));
  }
}

TEST_F(BlockCopyTest, APlannedFailureMeetsTheCopyItNames) {
  Vector vectorSource(8);
  Matrix matrixSource(8, 8);
  // Two requests succeed and the third fails. The sources are built before the plan, so the copies
  // are what it counts: first and second pass, third fails, and fourth passes again.
  plenarix::storage::planFailure(2);
  const Vector first(vectorSource);
  const Matrix second(matrixSource);
  const Vector third(vectorSource);
  const Matrix fourth(matrixSource);
  EXPECT_EQ(first.size, 8);
  EXPECT_EQ(second.elementCount, 64);
  EXPECT_EQ(third.size, 0);
  EXPECT_EQ(third.data, nullptr);
  EXPECT_EQ(fourth.elementCount, 64) << "one failure only";
  // The text names the int constructor although a copy failed; both constructors of Vector report
  // this way.
  EXPECT_EQ(messages.written(), "Vector::Vector(int) - out of memory creating vector of size 8\n");
}
