// Matrix accumulation, product and the (absent) solver: addMatrixTimesMatrix, operator*, Solve.
//
// Results are bit-exact: every target element receives its terms A(i, k)·f(k, j), one rounding
// each, in ascending k after the scaling, exactly as in the plain loop j, k, i. The factor cases
// are chosen once per call, so no loop branches on the factors. Rows are handled two at a time as
// a Pair; each lane of a Pair operation is the same IEEE operation as the scalar one.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "boundary/services/ErrorStream.h"
#include "matrix/Matrix.h"
#include "matrix/PairKernels.h"
#include "matrix/Storage.h"

namespace {

using namespace plenarix::kernels;

// target[i] = target[i]·factor for all count elements; 0.0 without reading when factor is 0;
// nothing when factor is 1.
void scaleEach(int count, double* target, double factor) {
  if (isOne(factor)) return;
  if (isZero(factor)) {
    for (int i = 0; i < count; ++i) target[i] = 0.0;
    return;
  }
  int i = 0;
  for (; count - i >= 2; i += 2) storePair(target + i, loadPair(target + i) * factor);
  if (i < count) target[i] = target[i] * factor;
}

// Where the three operands of one accumulation live: the target has r rows, A is read with
// column length r, B with column length p; A's rows and B's shape are not consulted.
struct Operands {
  double* target;
  const double* a;
  const double* b;
  std::ptrdiff_t r;
  std::ptrdiff_t p;
  double thisFactor;
  double otherFactor;
};

// The terms of Depth consecutive k (from k) for Width consecutive target columns (from j), for
// every row:  target(i, j) = A(i, k)·f(k, j) + target(i, j),  f(k, j) = B(k, j)·otherFactor.
// Each f is formed once here. A block of target elements is held in registers while its Depth terms
// are added in ascending k, so each element sees the same operations as in the plain loop. The
// block that holds k = 0 starts each element as `start` says.
template <int Width, int Depth, Start start = Start::keep>
void addBlock(const Operands& op, std::ptrdiff_t j, std::ptrdiff_t k) {
  Pair f[Depth][Width];
  const double* aColumn[Depth];
  double* tColumn[Width];
#pragma GCC unroll 8
  for (int kk = 0; kk < Depth; ++kk) {
    aColumn[kk] = op.a + (k + kk) * op.r;
#pragma GCC unroll 8
    for (int jj = 0; jj < Width; ++jj) {
      const double factor = op.b[(j + jj) * op.p + k + kk] * op.otherFactor;
      f[kk][jj] = Pair{factor, factor};
    }
  }
#pragma GCC unroll 8
  for (int jj = 0; jj < Width; ++jj) tColumn[jj] = op.target + (j + jj) * op.r;

  const std::ptrdiff_t r = op.r;
  std::ptrdiff_t i = 0;
  // Four rows (two pairs) per step: 2·Width independent sums keep the adder busy.
  for (; r - i >= 4; i += 4) {
    Pair low[Width];
    Pair high[Width];
#pragma GCC unroll 8
    for (int jj = 0; jj < Width; ++jj) {
      low[jj] = startPair<start>(tColumn[jj] + i, op.thisFactor);
      high[jj] = startPair<start>(tColumn[jj] + i + 2, op.thisFactor);
    }
#pragma GCC unroll 8
    for (int kk = 0; kk < Depth; ++kk) {
      const Pair aLow = loadPair(aColumn[kk] + i);
      const Pair aHigh = loadPair(aColumn[kk] + i + 2);
#pragma GCC unroll 8
      for (int jj = 0; jj < Width; ++jj) {
        low[jj] = aLow * f[kk][jj] + low[jj];
        high[jj] = aHigh * f[kk][jj] + high[jj];
      }
    }
#pragma GCC unroll 8
    for (int jj = 0; jj < Width; ++jj) {
      storePair(tColumn[jj] + i, low[jj]);
      storePair(tColumn[jj] + i + 2, high[jj]);
    }
  }
  if (r - i >= 2) {
    Pair sum[Width];
#pragma GCC unroll 8
    for (int jj = 0; jj < Width; ++jj) sum[jj] = startPair<start>(tColumn[jj] + i, op.thisFactor);
#pragma GCC unroll 8
    for (int kk = 0; kk < Depth; ++kk) {
      const Pair aPair = loadPair(aColumn[kk] + i);
#pragma GCC unroll 8
      for (int jj = 0; jj < Width; ++jj) sum[jj] = aPair * f[kk][jj] + sum[jj];
    }
#pragma GCC unroll 8
    for (int jj = 0; jj < Width; ++jj) storePair(tColumn[jj] + i, sum[jj]);
    i += 2;
  }
  if (i < r) {
    double sum[Width];
#pragma GCC unroll 8
    for (int jj = 0; jj < Width; ++jj) sum[jj] = startValue<start>(tColumn[jj] + i, op.thisFactor);
#pragma GCC unroll 8
    for (int kk = 0; kk < Depth; ++kk) {
      const double aValue = aColumn[kk][i];
#pragma GCC unroll 8
      for (int jj = 0; jj < Width; ++jj) sum[jj] = aValue * f[kk][jj][0] + sum[jj];
    }
#pragma GCC unroll 8
    for (int jj = 0; jj < Width; ++jj) tColumn[jj][i] = sum[jj];
  }
}

// The first block of terms (k from 0), which also starts every element; returns its depth.
template <int Width, Start start>
std::ptrdiff_t addFirstBlock(const Operands& op, std::ptrdiff_t j) {
  if (op.p >= 8) {
    addBlock<Width, 8, start>(op, j, 0);
    return 8;
  }
  if (op.p >= 4) {
    addBlock<Width, 4, start>(op, j, 0);
    return 4;
  }
  addBlock<Width, 1, start>(op, j, 0);
  return 1;
}

// All p terms (p > 0), in ascending k, for Width consecutive target columns from j.
template <int Width>
void addColumns(const Operands& op, Start start, std::ptrdiff_t j) {
  std::ptrdiff_t k = 0;
  switch (start) {
    case Start::keep:
      k = addFirstBlock<Width, Start::keep>(op, j);
      break;
    case Start::zero:
      k = addFirstBlock<Width, Start::zero>(op, j);
      break;
    case Start::scale:
      k = addFirstBlock<Width, Start::scale>(op, j);
      break;
  }
  for (; op.p - k >= 8; k += 8) addBlock<Width, 8>(op, j, k);
  if (op.p - k >= 4) {
    addBlock<Width, 4>(op, j, k);
    k += 4;
  }
  for (; k < op.p; ++k) addBlock<Width, 1>(op, j, k);
}

// A target of one row. Its elements lie side by side in storage, so adjacent columns are taken
// two at a time as a Pair, and 2·Pairs columns are held in registers while they receive all p
// terms: lane by lane, target(0, j) = A(0, k)·f(k, j) + target(0, j) in ascending k, with
// f(k, j) = B(k, j)·otherFactor formed once per k and j, exactly as in the plain loop. (The
// general blocks would work on one element at a time here, each a chain of dependent additions.)
template <int Pairs, Start start>
void addRowBlock(const Operands& op, std::ptrdiff_t j) {
  const std::ptrdiff_t p = op.p;
  Pair sum[Pairs];
#pragma GCC unroll 8
  for (int q = 0; q < Pairs; ++q) sum[q] = startPair<start>(op.target + j + 2 * q, op.thisFactor);
  const Pair other = {op.otherFactor, op.otherFactor};
  for (std::ptrdiff_t k = 0; k < p; ++k) {
    // A(0, k) is element k·r of A's data, with r = 1.
    const Pair a = {op.a[k], op.a[k]};
    const double* const b = op.b + j * p + k;
#pragma GCC unroll 8
    for (int q = 0; q < Pairs; ++q) {
      const Pair f = Pair{b[2 * q * p], b[(2 * q + 1) * p]} * other;
      sum[q] = a * f + sum[q];
    }
  }
#pragma GCC unroll 8
  for (int q = 0; q < Pairs; ++q) storePair(op.target + j + 2 * q, sum[q]);
}

template <Start start>
void addRow(const Operands& op, std::ptrdiff_t c) {
  std::ptrdiff_t j = 0;
  for (; c - j >= 16; j += 16) addRowBlock<8, start>(op, j);
  if (c - j >= 8) {
    addRowBlock<4, start>(op, j);
    j += 8;
  }
  for (; c - j >= 2; j += 2) addRowBlock<1, start>(op, j);
  if (j < c) {
    double sum = startValue<start>(op.target + j, op.thisFactor);
    for (std::ptrdiff_t k = 0; k < op.p; ++k) sum = op.a[k] * (op.b[j * op.p + k] * op.otherFactor) + sum;
    op.target[j] = sum;
  }
}

}  // namespace

int Matrix::addMatrixTimesMatrix(double thisFactor, const Matrix& a, const Matrix& b, double otherFactor) {
  if (isOne(thisFactor) && isZero(otherFactor)) return 0;  // nothing is read or written

  // No special case for otherFactor 1 or -1 here: f = B(k, j)·otherFactor is always formed.
  const Operands op{data, a.data, b.data, rows, a.cols, thisFactor, otherFactor};
  const std::ptrdiff_t c = cols;
  Start start = startFor(thisFactor);
  // The scaling covers all elementCount elements; it rides on the first terms only when those
  // reach every element.
  if (op.p <= 0 || static_cast<std::ptrdiff_t>(elementCount) != op.r * c) {
    scaleEach(elementCount, data, thisFactor);
    start = Start::keep;
  }
  if (op.p <= 0) return 0;
  if (op.r == 1) {
    switch (start) {
      case Start::keep:
        addRow<Start::keep>(op, c);
        break;
      case Start::zero:
        addRow<Start::zero>(op, c);
        break;
      case Start::scale:
        addRow<Start::scale>(op, c);
        break;
    }
    return 0;
  }
  std::ptrdiff_t j = 0;
  for (; c - j >= 4; j += 4) addColumns<4>(op, start, j);
  if (c - j >= 2) {
    addColumns<2>(op, start, j);
    j += 2;
  }
  if (j < c) addColumns<1>(op, start, j);
  return 0;
}

Matrix Matrix::operator*(const Matrix& right) const {
  Matrix result(rows, right.cols);
  // A result whose storage request failed is 0 × 0 and so fails the second test.
  if (cols == right.rows && result.rows == rows) {
    result.addMatrixTimesMatrix(0.0, *this, right, 1.0);
  } else {
    plenarix::errorStream().write("Matrix::operator*(Matrix): incompatable sizes\n");
  }
  // The product goes out as a copy made by the copy constructor (the second storage request);
  // the temporary is released on return.
  return Matrix(result);
}

int Matrix::Solve(Matrix& result) const {
  // The work areas grow to exactly the size needed; their old contents are discarded.
  if (elementCount > doubleWorkSize) {
    plenarix::storage::releaseDoubles(doubleWork);
    doubleWork = plenarix::storage::requestDoubles(elementCount);
    doubleWorkSize = elementCount;
    if (doubleWork == nullptr) {
      plenarix::errorStream().write("WARNING: Matrix::Solve() - out of memory creating work area's\n");
      // A null double area makes the next matrix construction create both areas again.
      doubleWorkSize = 0;
      return -3;
    }
  }
  if (rows > intWorkSize) {
    plenarix::storage::releaseInts(intWork);
    intWork = plenarix::storage::requestInts(rows);
    intWorkSize = rows;
    if (intWork == nullptr) {
      plenarix::errorStream().write("WARNING: Matrix::Solve() - out of memory creating work area's\n");
      intWorkSize = 0;
      return -3;
    }
  }

  result = *this;
  if (elementCount > 0) std::copy_n(data, elementCount, doubleWork);
  plenarix::errorStream().write("Matrix::Solve - not implemented in dll\n");
  return -1;
}
