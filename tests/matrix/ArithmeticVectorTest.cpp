// addScaled and addMatrixTimesVector: the factor cases, signed zeros and NaNs by bits, the pair
// (1, 0) that reads nothing, and bit agreement with the plain loops on random operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ArithmeticTestSupport.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

using namespace arithmetic_test;

using AddScaledTest = ContainerTest;
using AddMatrixTimesVectorTest = ContainerTest;

// Checks the two vector accumulations, addScaled for target = thisFactor·target +
// otherFactor·other and addMatrixTimesVector for the same with M·v in place of other. Both are
// tested in the same steps: hand-worked cases for special factors, operands without storage for
// the pair (1, 0), then random operands against the reference loops. Results are compared by bits,
// since == would take -0.0 for 0.0 and reject equal NaNs. Between these, smaller tests fix which
// elements are used when sizes or shapes differ, and that a vector may be added to itself.
TEST_F(AddScaledTest, SpecialCasesByBits) {
  const double sNaN = fromBits(0x7ff0000000000001);  // signalling: a multiplication would quieten it
  // A quiet NaN with a recognisable payload: flipping only its sign bit turns the leading 7ff8
  // into fff8 and leaves 1234 at the end.
  const double payloadNaN = fromBits(0x7ff8000000001234);
  struct Row {
    const char* name;
    double thisFactor;
    double otherFactor;
    std::vector<double> target;
    std::vector<double> other;
    std::vector<double> expected;
  };
  // Zero signs tell the operations apart. With 0.0 in both vectors, (-2, 1) ends in -0.0 + 0.0 =
  // +0.0 but (-2, -1) in -0.0 - 0.0 = -0.0. Likewise (0, 0) must multiply other by 0 and not just
  // clear the target, because -1.0 has to give -0.0 and an infinity a NaN.
  const Row rows[] = {
      {"(1, 0) keeps the target although other holds NaN",
       1.0,
       0.0,
       {1.5, -0.0, infinity},
       {quietNaN, quietNaN, quietNaN},
       {1.5, -0.0, infinity}},
      {"(1, -0.0) is the pair (1, 0)", 1.0, -0.0, {1.5, -0.0}, {quietNaN, infinity}, {1.5, -0.0}},
      {"(0, -1) flips the sign of zeros", 0.0, -1.0, {7.0, 7.0}, {0.0, 2.0}, {-0.0, -2.0}},
      {"(0, -1) flips a NaN and keeps its payload",
       0.0,
       -1.0,
       {0.0, 0.0},
       {payloadNaN, sNaN},
       {fromBits(0xfff8000000001234), fromBits(0xfff0000000000001)}},
      {"(-0.0, -1) is the pair (0, -1)", -0.0, -1.0, {quietNaN}, {-0.0}, {0.0}},
      {"(0, 0) forms other·0", 0.0, 0.0, {5.0, 5.0, 5.0}, {1.0, -1.0, infinity}, {0.0, -0.0, invalidNaN()}},
      {"(0, 1) copies other; the target's NaN does not survive",
       0.0,
       1.0,
       {quietNaN, infinity, 3.0},
       {-0.0, 4.0, payloadNaN},
       {-0.0, 4.0, payloadNaN}},
      {"(2, 0) gives NaN wherever other holds an infinity",
       2.0,
       0.0,
       {1.0, 1.0, 1.0},
       {infinity, 3.0, -infinity},
       {invalidNaN(), 2.0, invalidNaN()}},
      {"(1, 1) adds: -0.0 + -0.0 stays -0.0", 1.0, 1.0, {-0.0, 1.0}, {-0.0, 2.0}, {-0.0, 3.0}},
      {"(1, -1) subtracts: -0.0 - -0.0 is +0.0", 1.0, -1.0, {-0.0, 1.0}, {-0.0, 2.0}, {0.0, -1.0}},
      {"(1, -1) subtracts other: its NaN keeps its sign", 1.0, -1.0, {1.0}, {payloadNaN}, {payloadNaN}},
      {"(1, NaN) forms other·NaN", 1.0, quietNaN, {1.0}, {2.0}, {quietNaN}},
      {"(NaN, 0) forms target·NaN", quietNaN, 0.0, {1.0}, {2.0}, {quietNaN}},
      {"(0, NaN) forms other·NaN", 0.0, quietNaN, {infinity}, {2.0}, {quietNaN}},
      {"(-2, 1) scales and adds", -2.0, 1.0, {0.0, 1.5}, {0.0, 1.0}, {0.0, -2.0}},
      {"(-2, -1) scales and subtracts", -2.0, -1.0, {0.0, 1.5}, {0.0, 1.0}, {-0.0, -4.0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Vector target = vectorOf(row.target);
    const Vector other = vectorOf(row.other);
    EXPECT_EQ(target.addScaled(row.thisFactor, other, row.otherFactor), 0);
    EXPECT_TRUE(sameBits(row.expected, target.data));
  }
  EXPECT_TRUE(messages.calls().empty());
}

TEST_F(AddScaledTest, PairOneZeroReadsAndWritesNothing) {
  // Claims 2^30 elements against the target's three; the difference in size must not matter, as
  // the pair (1, 0) returns 0 without looking at other.
  HollowVector other(1 << 30);
  Vector target = vectorOf({1.0, -0.0, quietNaN});
  EXPECT_EQ(target.addScaled(1.0, other.vector, 0.0), 0);
  EXPECT_TRUE(sameBits({1.0, -0.0, quietNaN}, target.data));

  // The same with a target that has no storage, so the elements may not even be stored back
  // unchanged.
  HollowVector hollowTarget(1 << 30);
  EXPECT_EQ(hollowTarget.vector.addScaled(1.0, other.vector, 0.0), 0);
}

TEST_F(AddScaledTest, OnlyTheTargetsElementsAreUsed) {
  Vector target = vectorOf({1.0, 2.0});
  const Vector other = vectorOf({10.0, 20.0, 30.0, 40.0});
  // The target's size sets the length of the loop, so other must hold at least that many elements;
  // here its 30 and 40 are left out.
  target.addScaled(1.0, other, 1.0);
  EXPECT_TRUE(sameBits({11.0, 22.0}, target.data));
  EXPECT_TRUE(sameBits({10.0, 20.0, 30.0, 40.0}, other.data));
}

TEST_F(AddScaledTest, OtherMayBeTheTargetItself) {
  Vector v = vectorOf({0.0, 1.5, -3.0});
  // Sharing storage works because each element depends only on the element at the same index, read
  // before it is written. This call flips the signs, so 0.0 becomes -0.0.
  v.addScaled(0.0, v, -1.0);
  EXPECT_TRUE(sameBits({-0.0, -1.5, 3.0}, v.data));
  // Both terms must use the value from before the write: -1.5·2 + -1.5 = -4.5. Scaling the whole
  // vector first and then adding it to itself would give -6.
  v.addScaled(2.0, v, 1.0);
  EXPECT_TRUE(sameBits({-0.0, -4.5, 9.0}, v.data));
}

TEST_F(AddScaledTest, AgreesBitForBitWithThePlainLoop) {
  Operands draw(41);
  for (int n = 0; n <= 13; ++n) {
    for (double thisFactor : factors) {
      for (double otherFactor : factors) {
        SCOPED_TRACE(testing::Message() << "n " << n << ", factors (" << thisFactor << ", " << otherFactor << ")");
        // other is two elements longer than the target throughout, so n = 0 pairs an empty target
        // with a vector that is not empty.
        std::vector<double> t(n), o(n + 2);
        draw.fill(t.data(), n);
        draw.fill(o.data(), n + 2);
        Vector target = vectorOf(t);
        const Vector other = vectorOf(o);
        EXPECT_EQ(target.addScaled(thisFactor, other, otherFactor), 0);
        // The reference works in place on t, so it may run only after target has been copied from
        // t.
        referenceAddScaled(t, thisFactor, o, otherFactor);
        EXPECT_TRUE(sameBits(t, target.data));
      }
    }
  }
}

TEST_F(AddMatrixTimesVectorTest, SpecialCasesByBits) {
  struct Row {
    const char* name;
    double thisFactor;
    double otherFactor;
    std::vector<double> target;
    std::vector<double> m;  // 2 × 2, column-major
    std::vector<double> v;
    std::vector<double> expected;
  };
  // For (1, -1) the product is subtracted, unlike addMatrixTimesMatrix, which multiplies by -1 and
  // adds. In the (0, 0) row the product -1·0 is -0.0, but the sum starts from +0.0 and stays +0.0,
  // so both expected zeros are positive.
  const Row rows[] = {
      // (0.0 - M(i, 0)·1) - M(i, 1)·2: a zero row gives +0.0, which a negated sum would not.
      {"(0, -1) subtracts each column from 0.0",
       0.0,
       -1.0,
       {quietNaN, 9.0},
       {0.0, 3.0, 0.0, 0.5},
       {1.0, 2.0},
       {0.0, -4.0}},
      {"(0, 1) gives exactly M·v whatever the target held",
       0.0,
       1.0,
       {quietNaN, infinity},
       {1.0, -0.0, 2.0, -0.0},
       {1.5, 0.25},
       {2.0, 0.0}},
      {"(1, 0) keeps the target although M holds NaN",
       1.0,
       0.0,
       {-0.0, 3.0},
       {quietNaN, quietNaN, quietNaN, quietNaN},
       {1.0, 1.0},
       {-0.0, 3.0}},
      {"(1, -0.0) is the pair (1, 0)",
       1.0,
       -0.0,
       {-0.0, 3.0},
       {infinity, quietNaN, 1.0, 1.0},
       {0.0, 1.0},
       {-0.0, 3.0}},
      {"(2, 0) still forms the products: an infinity gives NaN",
       2.0,
       0.0,
       {1.0, -0.0},
       {infinity, 1.0, 1.0, 1.0},
       {1.0, 1.0},
       {invalidNaN(), 0.0}},
      {"(0, 0) gives signed zeros", 0.0, 0.0, {5.0, 5.0}, {-1.0, 1.0, 1.0, 1.0}, {1.0, 0.0}, {0.0, 0.0}},
      {"(1, 1) accumulates onto the target",
       1.0,
       1.0,
       {-0.0, 1.0},
       {-0.0, 1.0, -0.0, 1.0},
       {1.0, 1.0},
       {-0.0, 3.0}},
      // The NaN of v passes through the subtraction with its own sign; negating v[j] would flip it.
      {"(1, -1) subtracts M·v: a NaN in v keeps its sign",
       1.0,
       -1.0,
       {1.0, 2.0},
       {1.0, 1.0, 0.0, 0.0},
       {fromBits(0x7ff8000000004321), 1.0},
       {fromBits(0x7ff8000000004321), fromBits(0x7ff8000000004321)}},
      {"(NaN, 1) scales by NaN",
       quietNaN,
       1.0,
       {1.0, 1.0},
       {1.0, 1.0, 1.0, 1.0},
       {1.0, 1.0},
       {quietNaN, quietNaN}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Vector target = vectorOf(row.target);
    const Matrix m = matrixOf(2, 2, row.m);
    const Vector v = vectorOf(row.v);
    EXPECT_EQ(target.addMatrixTimesVector(row.thisFactor, m, v, row.otherFactor), 0);
    EXPECT_TRUE(sameBits(row.expected, target.data));
  }
  // No case may write a message, not even those that produce NaN.
  EXPECT_TRUE(messages.calls().empty());
}

TEST_F(AddMatrixTimesVectorTest, PairOneZeroReadsAndWritesNothing) {
  // M claims 2^15 columns to match v, but its 2^15 rows do not match the two elements of the
  // target; the call must still return 0.
  HollowMatrix m(1 << 15, 1 << 15);
  HollowVector v(1 << 15);
  Vector target = vectorOf({2.0, quietNaN});
  EXPECT_EQ(target.addMatrixTimesVector(1.0, m.matrix, v.vector, 0.0), 0);
  EXPECT_TRUE(sameBits({2.0, quietNaN}, target.data));

  HollowVector hollowTarget(1 << 15);
  EXPECT_EQ(hollowTarget.vector.addMatrixTimesVector(1.0, m.matrix, v.vector, 0.0), 0);
}

TEST_F(AddMatrixTimesVectorTest, ReadsMStraightThroughItsStorage) {
  // v.size columns of target.size elements; M's own shape is not consulted, and columns past
  // v.size are not used.
  Operands draw(7);
  // M holds 20 elements, but three columns of four use only the first 12, which is the part handed
  // to the reference below.
  std::vector<double> m(4 * 5), x(3), t(4);
  draw.fill(m.data(), 4 * 5);
  draw.fill(x.data(), 3);
  draw.fill(t.data(), 4);
  const Vector v = vectorOf(x);
  // All three shapes hold the same 20 elements in the same order, so the result must be the same.
  // For 1 × 20 the second column is still read from element 4, not from element 1 as M's own shape
  // would have it.
  for (const auto& shape : {std::pair{4, 5}, std::pair{20, 1}, std::pair{1, 20}}) {
    SCOPED_TRACE(testing::Message() << shape.first << " x " << shape.second);
    Vector target = vectorOf(t);
    target.addMatrixTimesVector(0.5, matrixOf(shape.first, shape.second, m), v, 1.0);
    std::vector<double> expected = t;
    referenceMatrixTimesVector(expected, 0.5, std::vector<double>(m.begin(), m.begin() + 12), x, 1.0);
    EXPECT_TRUE(sameBits(expected, target.data));
  }
}

TEST_F(AddMatrixTimesVectorTest, AgreesBitForBitWithThePlainLoop) {
  Operands draw(42);
  for (int n = 1; n <= 13; ++n) {
    // Without columns there is no product, and the target is only scaled: factor 0 must still turn
    // it into +0.0, while (1, 0) leaves it alone.
    for (int columns = 0; columns <= 13; ++columns) {
      std::vector<double> m(static_cast<std::size_t>(n) * columns), x(columns), t(n);
      draw.fill(m.data(), n * columns);
      draw.fill(x.data(), columns);
      draw.fill(t.data(), n);
      const Matrix matrix = matrixOf(n, columns, m);
      const Vector v = vectorOf(x);
      for (double thisFactor : factors) {
        for (double otherFactor : factors) {
          SCOPED_TRACE(testing::Message()
                       << n << " x " << columns << ", factors (" << thisFactor << ", " << otherFactor << ")");
          Vector target = vectorOf(t);
          EXPECT_EQ(target.addMatrixTimesVector(thisFactor, matrix, v, otherFactor), 0);
          // t stays as drawn, so each pair of factors starts from the same target for both the
          // call and the reference.
          std::vector<double> expected = t;
          referenceMatrixTimesVector(expected, thisFactor, m, x, otherFactor);
          EXPECT_TRUE(sameBits(expected, target.data));
        }
      }
    }
  }
}

TEST_F(AddMatrixTimesVectorTest, AgreesBitForBitOnLargerShapes) {
  // Besides squares there are wide, tall and single-row shapes, and 33 × 65, whose sides are one
  // more than 32 and 64.
  const std::pair<int, int> shapes[] = {{24, 24}, {64, 64}, {5, 70}, {70, 5}, {1, 100}, {33, 65}};
  // The pair (2.5, 0) still adds zero products after scaling, which can turn a -0.0 in the target
  // into +0.0. The pair (-0.0, -0.0) counts as (0, 0) for the scaling, and as the operands are
  // finite, it must leave +0.0 in every element.
  const double pairs[][2] = {{0.0, 2.5}, {-0.75, 2.5}, {2.5, 0.0}, {1.0, 1.0}, {0.0, -1.0}, {-0.0, -0.0}};
  Operands draw(45);
  for (const auto& [n, columns] : shapes) {
    std::vector<double> m(static_cast<std::size_t>(n) * columns), x(columns), t(n);
    draw.fill(m.data(), n * columns);
    draw.fill(x.data(), columns);
    draw.fill(t.data(), n);
    const Matrix matrix = matrixOf(n, columns, m);
    const Vector v = vectorOf(x);
    for (const auto& factor : pairs) {
      SCOPED_TRACE(testing::Message() << n << " x " << columns << ", factors (" << factor[0] << ", " << factor[1]
                                      << ")");
      Vector target = vectorOf(t);
      target.addMatrixTimesVector(factor[0], matrix, v, factor[1]);
      std::vector<double> expected = t;
      referenceMatrixTimesVector(expected, factor[0], m, x, factor[1]);
      EXPECT_TRUE(sameBits(expected, target.data));
    }
  }
}
