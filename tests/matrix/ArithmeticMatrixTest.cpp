// addMatrixTimesMatrix: the factor cases by bits, the pair (1, 0) that reads nothing, how the
// operands are read, and bit agreement with the plain loop j, k, i on random operands.
#include <gtest/gtest.h>

#include <vector>

#include "ArithmeticTestSupport.h"
#include "matrix/Matrix.h"

using namespace arithmetic_test;

using AddMatrixTimesMatrixTest = ContainerTest;

// Checks the accumulation target = thisFactor·target + otherFactor·(A·B) by the bits of each
// result, so a wrong zero sign or NaN counts as a failure. Hand-worked 2 × 2 cases pin down the
// special factors, and operands without storage show when nothing may be read. Further tests fix
// how the storage is walked when the shapes do not match, and which elements are scaled. The last
// two compare with the reference loop on random operands, first for small shapes with all pairs of
// factors, then for larger shapes with a few.
TEST_F(AddMatrixTimesMatrixTest, SpecialCasesByBits) {
  struct Row {
    const char* name;
    double thisFactor;
    double otherFactor;
    std::vector<double> target, a, b, expected;  // 2 × 2 each, column-major
  };
  const Row rows[] = {
      {"(1, 0) keeps the target although A and B hold NaN",
       1.0,
       0.0,
       {-0.0, 1.0, quietNaN, 2.0},
       {quietNaN, quietNaN, quietNaN, quietNaN},
       {quietNaN, infinity, quietNaN, quietNaN},
       {-0.0, 1.0, quietNaN, 2.0}},
      {"(1, -0.0) is the pair (1, 0)",
       1.0,
       -0.0,
       {-0.0, 1.0, 3.0, 2.0},
       {infinity, 1.0, 1.0, 1.0},
       {1.0, 1.0, 1.0, 1.0},
       {-0.0, 1.0, 3.0, 2.0}},
      // Each sum starts from +0.0, so a zero product of either sign leaves +0.0.
      {"(0, 1) replaces the target with A·B",
       0.0,
       1.0,
       {quietNaN, infinity, quietNaN, 1.0},
       {1.0, -0.0, 2.0, -0.0},
       {1.5, 0.25, 0.0, 1.0},
       {2.0, 0.0, 2.0, 0.0}},
      {"(0, -1) forms f = B·(-1): no subtraction",
       0.0,
       -1.0,
       {quietNaN, quietNaN, quietNaN, quietNaN},
       {0.0, 3.0, 0.0, 0.5},
       {1.0, 2.0, 0.0, 0.0},
       {0.0, -4.0, 0.0, 0.0}},
      {"(2, 0) still forms the products: an infinity gives NaN",
       2.0,
       0.0,
       {1.0, -0.0, 1.0, 1.0},
       {infinity, 1.0, 1.0, 1.0},
       {1.0, 1.0, 1.0, 1.0},
       {invalidNaN(), 0.0, invalidNaN(), 2.0}},
      {"(1, 1) accumulates onto the target",
       1.0,
       1.0,
       {-0.0, 1.0, -0.0, 1.0},
       {-0.0, 1.0, -0.0, 1.0},
       {1.0, 1.0, 1.0, 1.0},
       {-0.0, 3.0, -0.0, 3.0}},
      {"(NaN, 1) scales by NaN",
       quietNaN,
       1.0,
       {1.0, 2.0, 3.0, 4.0},
       {1.0, 1.0, 1.0, 1.0},
       {1.0, 1.0, 1.0, 1.0},
       {quietNaN, quietNaN, quietNaN, quietNaN}},
      {"(1, NaN) forms f = B·NaN",
       1.0,
       quietNaN,
       {1.0, 2.0, 3.0, 4.0},
       {1.0, 1.0, 1.0, 1.0},
       {1.0, 1.0, 1.0, 1.0},
       {quietNaN, quietNaN, quietNaN, quietNaN}},
  };
  // The target is built anew for each row because the call overwrites it. Tracing (0, -1): the
  // first column of B gives f = -1 and -2, so the second element is 0.0 + 3·(-1) + 0.5·(-2) = -4,
  // and the first adds -0.0 twice to +0.0 and stays +0.0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Matrix target = matrixOf(2, 2, row.target);
    const Matrix a = matrixOf(2, 2, row.a);
    const Matrix b = matrixOf(2, 2, row.b);
    EXPECT_EQ(target.addMatrixTimesMatrix(row.thisFactor, a, b, row.otherFactor), 0);
    EXPECT_TRUE(sameBits(row.expected, target.data));
  }
  EXPECT_TRUE(messages.calls().empty());
}

TEST_F(AddMatrixTimesMatrixTest, PairOneZeroReadsAndWritesNothing) {
  // Each side is 2^15, so the claimed element count is 2^30 and still fits an int; 2^16 a side
  // would overflow it. These shapes do not fit the 2 × 1 target either, yet the result must be 0.
  HollowMatrix a(1 << 15, 1 << 15);
  HollowMatrix b(1 << 15, 1 << 15);
  Matrix target = matrixOf(2, 1, {quietNaN, -0.0});
  EXPECT_EQ(target.addMatrixTimesMatrix(1.0, a.matrix, b.matrix, 0.0), 0);
  EXPECT_TRUE(sameBits({quietNaN, -0.0}, target.data));

  // Now the target has no storage, so even a harmless-looking scaling by 1.0, which would store
  // back the same values, is ruled out.
  HollowMatrix hollowTarget(1 << 15, 1 << 15);
  EXPECT_EQ(hollowTarget.matrix.addMatrixTimesMatrix(1.0, a.matrix, b.matrix, 0.0), 0);
}

TEST_F(AddMatrixTimesMatrixTest, ReadsTheOperandsStraightThroughTheirStorage) {
  // A is read with the target's row count as its column length and p = A.cols columns; B with
  // column length p, for the target's column count. The other counts are not consulted.
  const int r = 3, c = 2, p = 4;
  Operands draw(5);
  std::vector<double> aElements(5 * p), bElements(p * 3), t(r * c);
  draw.fill(aElements.data(), 5 * p);
  draw.fill(bElements.data(), p * 3);
  draw.fill(t.data(), r * c);
  std::vector<double> expected = t;
  // Only the first r·p = 12 of A's 20 elements and the first p·c = 8 of B's 12 take part. The
  // second column of A is therefore read from element 3, although A's own five rows would place it
  // at element 5.
  referenceMatrixTimesMatrix(expected, r, c, -1.5,
                             std::vector<double>(aElements.begin(), aElements.begin() + r * p),
                             std::vector<double>(bElements.begin(), bElements.begin() + p * c), p, 0.75);

  Matrix target = matrixOf(r, c, t);
  const Matrix a = matrixOf(5, p, aElements);      // more rows than the target
  const Matrix b = matrixOf(1, p * 3, bElements);  // one row, one column more than needed
  target.addMatrixTimesMatrix(-1.5, a, b, 0.75);
  EXPECT_TRUE(sameBits(expected, target.data));
}

TEST_F(AddMatrixTimesMatrixTest, ScalingCoversAllElementCountElements) {
  // A target whose elementCount exceeds rows × cols (as a host may hand over) is scaled through
  // all elementCount elements; the terms reach only the rows × cols of its shape.
  const Matrix a = matrixOf(2, 1, {1.0, 1.0});
  const Matrix b = matrixOf(1, 2, {0.5, 0.25});
  struct Row {
    double thisFactor;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {0.0, {0.5, 0.5, 0.25, 0.25, 0.0, 0.0}},
      {-2.0, {-1.5, -3.5, -5.75, -7.75, quietNaN, 16.0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.thisFactor);
    Matrix target = matrixOf(2, 3, {1.0, 2.0, 3.0, 4.0, quietNaN, -8.0});
    // Narrowing the shape by hand leaves elementCount at 6 with four elements in the shape. For
    // -2.0 the first element becomes 1·(-2) + 1·0.5 = -1.5, while the last, outside the shape, is
    // only scaled: -8·(-2) = 16. For 0.0 the NaN outside the shape becomes +0.0, so the scaling
    // must store zero and not multiply by it.
    target.cols = 2;
    target.addMatrixTimesMatrix(row.thisFactor, a, b, 1.0);
    EXPECT_TRUE(sameBits(row.expected, target.data));
    // Puts the shape back in step with elementCount before the matrix is destroyed.
    target.cols = 3;
  }
}

TEST_F(AddMatrixTimesMatrixTest, AgreesBitForBitWithThePlainLoop) {
  Operands draw(43);
  for (int r = 0; r <= 13; ++r) {
    for (int c = 0; c <= 13; ++c) {
      // With p = 0 the product is empty and only the scaling of the target remains; r = 0 or c = 0
      // gives an empty target. Sizes up to 13 also leave every possible remainder after blocks of
      // two, four or eight elements.
      for (int p = 0; p <= 13; ++p) {
        std::vector<double> aElements(r * p), bElements(p * c), t(r * c);
        draw.fill(aElements.data(), r * p);
        draw.fill(bElements.data(), p * c);
        draw.fill(t.data(), r * c);
        const Matrix a = matrixOf(r, p, aElements);
        const Matrix b = matrixOf(p, c, bElements);
        for (double thisFactor : factors) {
          for (double otherFactor : factors) {
            Matrix target = matrixOf(r, c, t);
            EXPECT_EQ(target.addMatrixTimesMatrix(thisFactor, a, b, otherFactor), 0);
            std::vector<double> expected = t;
            // The drawn fractions make the sums round, so adding the terms in another order, or
            // rounding a product and its sum once instead of twice, can change the last bit and
            // fail the comparison.
            referenceMatrixTimesMatrix(expected, r, c, thisFactor, aElements, bElements, p, otherFactor);
            EXPECT_TRUE(sameBits(expected, target.data))
                << r << " x " << p << " times " << p << " x " << c << ", factors (" << thisFactor << ", "
                << otherFactor << ")";
          }
        }
      }
    }
  }
}

TEST_F(AddMatrixTimesMatrixTest, AgreesBitForBitOnLargerShapes) {
  struct Shape {
    int r, c, p;
  };
  const Shape shapes[] = {{24, 24, 24}, {64, 64, 64}, {17, 30, 21}, {31, 9, 40}};
  // None of these pairs is (1, 0), so each one forms the whole product: replacing the target,
  // adding to it, scaling both parts, and adding the negated product.
  const double pairs[][2] = {{0.0, 1.0}, {1.0, 1.0}, {-0.75, 2.5}, {1.0, -1.0}};
  Operands draw(44);
  for (const Shape& shape : shapes) {
    const int r = shape.r, c = shape.c, p = shape.p;
    std::vector<double> aElements(r * p), bElements(p * c), t(r * c);
    draw.fill(aElements.data(), r * p);
    draw.fill(bElements.data(), p * c);
    draw.fill(t.data(), r * c);
    const Matrix a = matrixOf(r, p, aElements);
    const Matrix b = matrixOf(p, c, bElements);
    for (const auto& factor : pairs) {
      SCOPED_TRACE(testing::Message() << r << " x " << p << " times " << p << " x " << c << ", factors ("
                                      << factor[0] << ", " << factor[1] << ")");
      Matrix target = matrixOf(r, c, t);
      target.addMatrixTimesMatrix(factor[0], a, b, factor[1]);
      std::vector<double> expected = t;
      referenceMatrixTimesMatrix(expected, r, c, factor[0], aElements, bElements, p, factor[1]);
      EXPECT_TRUE(sameBits(expected, target.data));
    }
  }
}
