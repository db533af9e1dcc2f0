// In-place scaled accumulations on vectors: addScaled and addMatrixTimesVector.
//
// Results are bit-exact: every element is formed by exactly the operations, in exactly the order,
// of the plain element-by-element loop. The factor cases are chosen once per call and each case has
// its own loop, so no loop branches on the factors. Loops handle two adjacent elements at a time
// as a Pair; each lane of a Pair operation is the same IEEE operation as the scalar one, so this
// changes the speed and nothing else.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "matrix/Matrix.h"
#include "matrix/PairKernels.h"
#include "matrix/Vector.h"

namespace {

using namespace plenarix::kernels;

// target[i] = op(other[i]): the target's previous elements are never read.
template <class Op>
void replaceEach(int n, double* target, const double* other, Op op) {
  int i = 0;
  for (; n - i >= 8; i += 8) {
    const Pair p0 = op(loadPair(other + i));
    const Pair p1 = op(loadPair(other + i + 2));
    const Pair p2 = op(loadPair(other + i + 4));
    const Pair p3 = op(loadPair(other + i + 6));
    storePair(target + i, p0);
    storePair(target + i + 2, p1);
    storePair(target + i + 4, p2);
    storePair(target + i + 6, p3);
  }
  for (; n - i >= 2; i += 2) storePair(target + i, op(loadPair(other + i)));
  if (i < n) target[i] = op(other[i]);
}

// target[i] = target[i]·factor for every element; 0.0 without reading when factor is 0; nothing
// when factor is 1.
void scaleEach(int n, double* target, double factor) {
  if (isOne(factor)) return;
  if (isZero(factor)) {
    for (int i = 0; i < n; ++i) target[i] = 0.0;
    return;
  }
  updateEach(n, target, target, [factor](auto t, auto) { return t * factor; });
}

// target[i] = m(i, j)·s[j] + target[i]   or, with Subtract,   target[i] = target[i] − m(i, j)·s[j].
template <bool Subtract, class T>
T addTerm(T sum, T product) {
  if constexpr (Subtract) {
    return sum - product;
  } else {
    return product + sum;
  }
}

// 2·Pairs consecutive target elements, from target: each is started (see Start), then receives
// the terms of columns 0 .. columns − 1 in ascending order while it is held in a register, with
// the matching part of column j of m at m + j·stride and the column's factor s[j].
template <int Pairs, bool Subtract, Start start>
void addRowChunk(double* target, const double* m, std::ptrdiff_t stride, const double* s, int columns,
                 double thisFactor) {
  Pair sum[Pairs];
#pragma GCC unroll 8
  for (int q = 0; q < Pairs; ++q) sum[q] = startPair<start>(target + 2 * q, thisFactor);
  for (int j = 0; j < columns; ++j) {
    const Pair factor{s[j], s[j]};
    const double* const column = m + j * stride;
#pragma GCC unroll 8
    for (int q = 0; q < Pairs; ++q) sum[q] = addTerm<Subtract>(sum[q], loadPair(column + 2 * q) * factor);
  }
#pragma GCC unroll 8
  for (int q = 0; q < Pairs; ++q) storePair(target + 2 * q, sum[q]);
}

// Every target element (n of them) receives the terms of columns 0 .. columns − 1 of m.
template <bool Subtract, Start start>
void addColumns(int n, double* target, const double* m, const double* s, int columns, double thisFactor) {
  const std::ptrdiff_t stride = n;
  int i = 0;
  for (; n - i >= 16; i += 16) addRowChunk<8, Subtract, start>(target + i, m + i, stride, s, columns, thisFactor);
  if (n - i >= 8) {
    addRowChunk<4, Subtract, start>(target + i, m + i, stride, s, columns, thisFactor);
    i += 8;
  }
  for (; n - i >= 2; i += 2) addRowChunk<1, Subtract, start>(target + i, m + i, stride, s, columns, thisFactor);
  if (i < n) {
    double sum = startValue<start>(target + i, thisFactor);
    for (int j = 0; j < columns; ++j) sum = addTerm<Subtract>(sum, m[j * stride + i] * s[j]);
    target[i] = sum;
  }
}

template <bool Subtract>
void addColumns(Start start, int n, double* target, const double* m, const double* s, int columns,
                double thisFactor) {
  switch (start) {
    case Start::keep:
      addColumns<Subtract, Start::keep>(n, target, m, s, columns, thisFactor);
      break;
    case Start::zero:
      addColumns<Subtract, Start::zero>(n, target, m, s, columns, thisFactor);
      break;
    case Start::scale:
      addColumns<Subtract, Start::scale>(n, target, m, s, columns, thisFactor);
      break;
  }
}

// Columns whose factors v[j]·otherFactor are formed together, once per column, before their terms
// are added.
constexpr int factorChunk = 32;

}  // namespace

// Up to eight elements with the two most frequent kinds of factors take a short path, by the same
// operations in the same steps as every other case (addScaledEach).
int Vector::addScaled(double thisFactor, const Vector& other, double otherFactor) {
  namespace k = plenarix::kernels;
  if (size <= 8) {
    if (k::isOne(thisFactor) && k::isOne(otherFactor)) {
      k::updateEach(size, data, other.data, [](auto ti, auto oi) { return oi + ti; });
      return 0;
    }
    if (!k::isOne(thisFactor) && !k::isZero(thisFactor) && !k::isOne(otherFactor) && !k::isMinusOne(otherFactor)) {
      k::updateEach(size, data, other.data,
                    [thisFactor, otherFactor](auto ti, auto oi) { return ti * thisFactor + otherFactor * oi; });
      return 0;
    }
  }
  return addScaledEach(thisFactor, other, otherFactor);
}

int Vector::addScaledEach(double thisFactor, const Vector& other, double otherFactor) {
  const int n = size;
  double* const t = data;
  const double* const o = other.data;
  if (isOne(thisFactor)) {
    // The sum, the framework's most frequent use, is tested first.
    if (isOne(otherFactor)) {
      updateEach(n, t, o, [](auto ti, auto oi) { return oi + ti; });
    } else if (isZero(otherFactor)) {
      return 0;  // nothing is read or written
    } else if (isMinusOne(otherFactor)) {
      updateEach(n, t, o, [](auto ti, auto oi) { return ti - oi; });
    } else {
      updateEach(n, t, o, [otherFactor](auto ti, auto oi) { return oi * otherFactor + ti; });
    }
  } else if (isZero(thisFactor)) {
    // The target's previous elements are never read: an infinity or NaN in them does not survive.
    if (isOne(otherFactor)) {
      replaceEach(n, t, o, [](auto oi) { return oi; });
    } else if (isMinusOne(otherFactor)) {
      replaceEach(n, t, o, [](auto oi) { return flipSign(oi); });
    } else {
      replaceEach(n, t, o, [otherFactor](auto oi) { return oi * otherFactor; });
    }
  } else {
    if (isOne(otherFactor)) {
      updateEach(n, t, o, [thisFactor](auto ti, auto oi) { return ti * thisFactor + oi; });
    } else if (isMinusOne(otherFactor)) {
      updateEach(n, t, o, [thisFactor](auto ti, auto oi) { return ti * thisFactor - oi; });
    } else {
      updateEach(n, t, o,
                 [thisFactor, otherFactor](auto ti, auto oi) { return ti * thisFactor + otherFactor * oi; });
    }
  }
  return 0;
}

int Vector::addMatrixTimesVector(double thisFactor, const Matrix& m, const Vector& v, double otherFactor) {
  if (isOne(thisFactor) && isZero(otherFactor)) return 0;  // nothing is read or written

  // m is read as v.size columns of size elements; its own rows and cols are not consulted.
  // The scaling of the target rides on the first terms each element receives.
  const int n = size;
  const int columns = v.size;
  if (columns <= 0) {
    scaleEach(n, data, thisFactor);
    return 0;
  }
  const Start start = startFor(thisFactor);
  if (isOne(otherFactor)) {
    addColumns<false>(start, n, data, m.data, v.data, columns, thisFactor);
  } else if (isMinusOne(otherFactor)) {
    addColumns<true>(start, n, data, m.data, v.data, columns, thisFactor);
  } else {
    // Also for otherFactor 0: the products are formed, so an infinity or NaN in m or v gives NaN.
    const std::ptrdiff_t stride = n;
    int j = 0;
    while (j < columns) {
      const int width = columns - j < factorChunk ? columns - j : factorChunk;
      double s[factorChunk];
      for (int jj = 0; jj < width; ++jj) s[jj] = v.data[j + jj] * otherFactor;
      addColumns<false>(j == 0 ? start : Start::keep, n, data, m.data + j * stride, s, width, thisFactor);
      j += width;
    }
  }
  return 0;
}
