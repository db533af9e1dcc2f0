// Support for the arithmetic tests: plain reference loops written straight from the formulas,
// operands drawn from a fixed random sequence, bitwise comparison, and operands without storage.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "host/testing/CapturingStream.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace arithmetic_test {

inline const double quietNaN = std::numeric_limits<double>::quiet_NaN();
inline const double infinity = std::numeric_limits<double>::infinity();

inline double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The NaN that this machine's arithmetic makes from an invalid operation such as 0·∞.
inline double invalidNaN() {
  volatile double zero = 0.0;
  return infinity * zero;
}

// The factors every accumulation must treat exactly: the three special values, a negative zero
// (which counts as 0), a NaN (which equals none of them) and an ordinary value.
inline const double factors[] = {0.0, 1.0, -1.0, -0.0, quietNaN, 2.5};

inline zdx::StreamCall writeText(const std::string& text) { return {"write", {"text", text}}; }

// Element-by-element bit agreement; names the first element that differs.
inline testing::AssertionResult sameBits(const double* expected, const double* actual, int count) {
  for (int i = 0; i < count; ++i) {
    if (bitsOf(expected[i]) != bitsOf(actual[i])) {
      return testing::AssertionFailure()
             << "element " << i << ": expected " << expected[i] << " (0x" << std::hex << bitsOf(expected[i])
             << "), got " << std::dec << actual[i] << " (0x" << std::hex << bitsOf(actual[i]) << ")";
    }
  }
  return testing::AssertionSuccess();
}

inline testing::AssertionResult sameBits(const std::vector<double>& expected, const double* actual) {
  return sameBits(expected.data(), actual, static_cast<int>(expected.size()));
}

// Finite operands, chosen so that signed zeros and exact cancellations come up often: small
// integers (0 gives +0.0), negative zeros, and arbitrary fractions. No infinities, so that a NaN
// result never has two NaN sources whose payloads could compete.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random(seed) {}

  double next() {
    switch (random() % 4) {
      case 0:
        return static_cast<double>(static_cast<int>(random() % 9) - 4);
      case 1:
        return -0.0;
      default:
        return std::ldexp(static_cast<double>(random() >> 11), -50) - 4.0;
    }
  }

  void fill(double* to, int count) {
    for (int i = 0; i < count; ++i) to[i] = next();
  }

 private:
  std::mt19937_64 random;
};

// target = thisFactor·target + otherFactor·other, case by case for each element.
inline void referenceAddScaled(std::vector<double>& t, double thisFactor, const std::vector<double>& o,
                               double otherFactor) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (thisFactor == 1.0) {
      if (otherFactor == 0.0) continue;
      if (otherFactor == 1.0)
        t[i] = o[i] + t[i];
      else if (otherFactor == -1.0)
        t[i] = t[i] - o[i];
      else
        t[i] = o[i] * otherFactor + t[i];
    } else if (thisFactor == 0.0) {
      if (otherFactor == 1.0)
        t[i] = o[i];
      else if (otherFactor == -1.0)
        t[i] = fromBits(bitsOf(o[i]) ^ (std::uint64_t{1} << 63));
      else
        t[i] = o[i] * otherFactor;
    } else {
      if (otherFactor == 1.0)
        t[i] = t[i] * thisFactor + o[i];
      else if (otherFactor == -1.0)
        t[i] = t[i] * thisFactor - o[i];
      else
        t[i] = t[i] * thisFactor + otherFactor * o[i];
    }
  }
}

inline void referenceScale(std::vector<double>& t, double thisFactor) {
  for (double& x : t) {
    if (thisFactor == 1.0) continue;
    if (thisFactor == 0.0)
      x = 0.0;
    else
      x = x * thisFactor;
  }
}

// target = thisFactor·target + otherFactor·(m·v), m column-major with target.size() rows.
inline void referenceMatrixTimesVector(std::vector<double>& t, double thisFactor, const std::vector<double>& m,
                                       const std::vector<double>& v, double otherFactor) {
  if (thisFactor == 1.0 && otherFactor == 0.0) return;
  referenceScale(t, thisFactor);
  const std::size_t n = t.size();
  for (std::size_t j = 0; j < v.size(); ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (otherFactor == 1.0)
        t[i] = m[j * n + i] * v[j] + t[i];
      else if (otherFactor == -1.0)
        t[i] = t[i] - m[j * n + i] * v[j];
      else
        t[i] = m[j * n + i] * (v[j] * otherFactor) + t[i];
    }
  }
}

// target (r × c) = thisFactor·target + otherFactor·(a·b), a r × p, b p × c, all column-major.
inline void referenceMatrixTimesMatrix(std::vector<double>& t, int r, int c, double thisFactor,
                                       const std::vector<double>& a, const std::vector<double>& b, int p,
                                       double otherFactor) {
  if (thisFactor == 1.0 && otherFactor == 0.0) return;
  referenceScale(t, thisFactor);
  for (int j = 0; j < c; ++j) {
    for (int k = 0; k < p; ++k) {
      const double f = b[j * p + k] * otherFactor;
      for (int i = 0; i < r; ++i) t[j * r + i] = a[k * r + i] * f + t[j * r + i];
    }
  }
}

inline void copyInto(double* to, const std::vector<double>& from) {
  if (!from.empty()) std::memcpy(to, from.data(), from.size() * sizeof(double));
}

inline Vector vectorOf(const std::vector<double>& elements) {
  Vector v(static_cast<int>(elements.size()));
  copyInto(v.data, elements);
  return v;
}

// rows × cols with the given column-major elements (at most rows·cols of them).
inline Matrix matrixOf(int rows, int cols, const std::vector<double>& elements) {
  Matrix m(rows, cols);
  copyInto(m.data, elements);
  return m;
}

inline std::vector<double> elementsOf(const Vector& v) { return std::vector<double>(v.data, v.data + v.size); }

inline std::vector<double> elementsOf(const Matrix& m) {
  return std::vector<double>(m.data, m.data + m.elementCount);
}

// A vector that claims `claimed` elements but has no storage: reading or writing any element
// through it faults. The fields are put back before destruction.
struct HollowVector {
  explicit HollowVector(int claimed) : vector(0) { vector.size = claimed; }
  ~HollowVector() {
    vector.size = 0;
    vector.data = nullptr;
  }
  Vector vector;
};

// A matrix that claims rows × cols elements but has no storage.
struct HollowMatrix {
  HollowMatrix(int rows, int cols) : matrix(0, 0) {
    matrix.rows = rows;
    matrix.cols = cols;
    matrix.elementCount = rows * cols;
  }
  ~HollowMatrix() {
    matrix.rows = 0;
    matrix.cols = 0;
    matrix.elementCount = 0;
    matrix.data = nullptr;
  }
  Matrix matrix;
};

}  // namespace arithmetic_test
