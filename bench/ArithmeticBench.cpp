// Vector and matrix arithmetic of the library, each operation beside Eigen's dynamic-size types
// doing the same and beside a naive loop in the library's order of operations. Square sizes 8, 24
// and 64; the matrix-vector and matrix-matrix products also with one-row and one-column shapes.
// Before anything is timed, the library's results are checked bit for bit against the naive loop.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace {

// Deterministic values in [-1, 1).
std::vector<double> values(int count, unsigned seed) {
  // The engine is seeded afresh on each call, so the same count and seed give the same values
  // again within a run. The three variants of a benchmark and both sides of the bit check rely on
  // this to start from equal inputs without sharing an array.
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(count));
  for (double& x : v) x = uniform(random);
  return v;
}

// The length comes from v, so the caller fixes the shape by the count it asked values() for.
Vector vectorOf(const std::vector<double>& v) {
  Vector result(static_cast<int>(v.size()));
  for (int i = 0; i < result.size; ++i) result(i) = v[static_cast<std::size_t>(i)];
  return result;
}

// Fills the storage in its own order, not through (i, j). The naive loops read the same flat array
// with element (i, j) at j * rows + i, so the bit check holds only while Matrix stores column
// after column. The array must hold at least elementCount values, since operator[] checks nothing.
Matrix matrixOf(int rows, int cols, const std::vector<double>& v) {
  Matrix result(rows, cols);
  for (int i = 0; i < result.elementCount; ++i) result.data[i] = v[static_cast<std::size_t>(i)];
  return result;
}

// The Map only views v; returning a VectorXd copies the values out. That copy is needed because
// callers pass a temporary that is gone after the call.
Eigen::VectorXd eigenVectorOf(const std::vector<double>& v) {
  return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// MatrixXd is column-major by default, so the flat array means the same matrix here as in matrixOf
// and the naive loops. As above, the return type makes the copy.
Eigen::MatrixXd eigenMatrixOf(int rows, int cols, const std::vector<double>& v) {
  return Eigen::Map<const Eigen::MatrixXd>(v.data(), rows, cols);
}

// ---- the naive loops, in the library's order of operations ----

// target·a + b·other, element by element (the general factor case).
void naiveAddScaled(double* t, const double* o, int n, double a, double b) {
  // Each element depends only on its own old value. With a = 0.5 and b = 2, t = 0.4 and o = 0.1
  // give 0.2 + 0.2 = 0.4.
  for (int i = 0; i < n; ++i) t[i] = t[i] * a + b * o[i];
}

// target += M·v, column after column (factors 1, 1).
void naiveAddMatrixTimesVector(double* t, const double* m, const double* v, int rows, int cols) {
  // Each t[i] starts from its old value and takes its products in the order j = 0, 1, 2 and so on.
  // Summing the products apart and adding them to t[i] at the end would round differently and
  // could fail the bit check. With rows = 2, element (1, 2) is read at 2 * 2 + 1 = 5.
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) t[i] = m[j * rows + i] * v[j] + t[i];
}

// C += A·B with f = B(k, j)·1.0 (factors 1, 1): loop j, k, i.
void naiveAddMatrixTimesMatrix(double* c, const double* a, const double* b, int r, int p, int cols) {
  // The three arrays have different column lengths: r for C and A, p for B. With r = 2 and p = 3,
  // A(1, 2) is at 2 * 2 + 1 = 5 and B(2, 1) at 1 * 3 + 2 = 5.
  for (int j = 0; j < cols; ++j)
    for (int k = 0; k < p; ++k) {
      // Multiplying by 1.0 leaves the value as it is; it stands where naiveAccumulate has
      // otherFactor.
      const double f = b[j * p + k] * 1.0;
      for (int i = 0; i < r; ++i) c[j * r + i] = a[k * r + i] * f + c[j * r + i];
    }
}

// C = thisFactor·C + otherFactor·(A·B), for the bit check: the scaling first, then, in the loop
// j, k, i, f = B(k, j)·otherFactor and C(i, j) = A(i, k)·f + C(i, j).
void naiveAccumulate(double* c, const double* a, const double* b, int r, int p, int cols, double thisFactor,
                     double otherFactor) {
  // Scaling is finished for the whole target before the first product is added, so the products
  // are not scaled by thisFactor.
  for (int e = 0; e < r * cols; ++e) {
    if (thisFactor == 0.0) {
      // Stores a zero instead of multiplying by one: -0.3 * 0.0 would be -0.0, and the sign could
      // survive into the result when otherFactor is 0.0 as well and the products are zeros too.
      // Storing also drops a NaN or infinity that a multiplication would keep.
      c[e] = 0.0;
    } else if (thisFactor != 1.0) {
      c[e] = c[e] * thisFactor;
    }
  }
  for (int j = 0; j < cols; ++j)
    for (int k = 0; k < p; ++k) {
      // The factor goes onto B's element first, giving A · (B · factor). Computing (A · B) ·
      // factor instead can round differently, for instance with 2.5. A factor of 0.0 has no
      // shortcut here: the loop still runs and adds zeros.
      const double f = b[j * p + k] * otherFactor;
      for (int i = 0; i < r; ++i) c[j * r + i] = a[k * r + i] * f + c[j * r + i];
    }
}

// ---- addScaled ----

constexpr double thisFactor = 0.5;
// With 0.5 and 2, repeated calls stay bounded: t = 0.5 · t + 2 · o settles at 4 · o, for example o
// = 0.3 at 1.2, since 0.6 + 0.6 = 1.2. Both are powers of two, so barring underflow the products
// are exact and only the sum rounds. Other factors could make the bits depend on whether a product
// and the sum are rounded together.
constexpr double otherFactor = 2.0;

// The pattern of the benchmarks below: operands are built before the loop, outside the timing,
// from seeds that the three variants share. The target is not reset, so each iteration works on
// the result of the one before.
void addScaled_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Vector t = vectorOf(values(n, 1));
  const Vector o = vectorOf(values(n, 2));
  for (auto _ : state) {
    t.addScaled(thisFactor, o, otherFactor);
    // Tells the compiler that memory may be read and changed at this point, which keeps it from
    // dropping the stores or merging them across iterations.
    benchmark::ClobberMemory();
  }
}

void addScaled_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Eigen::VectorXd t = eigenVectorOf(values(n, 1));
  const Eigen::VectorXd o = eigenVectorOf(values(n, 2));
  for (auto _ : state) {
    // Eigen evaluates this expression in one pass on assignment, without a temporary vector.
    // Having t on both sides is fine because each element needs only its own old value.
    t = t * thisFactor + otherFactor * o;
    benchmark::ClobberMemory();
  }
}

void addScaled_Naive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> t = values(n, 1);
  const std::vector<double> o = values(n, 2);
  for (auto _ : state) {
    naiveAddScaled(t.data(), o.data(), n, thisFactor, otherFactor);
    benchmark::ClobberMemory();
  }
}

// The factors the framework uses most: 1 and 1, a plain sum.
void addScaledSum_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Vector t = vectorOf(values(n, 1));
  const Vector o = vectorOf(values(n, 2));
  for (auto _ : state) {
    // The target grows by o on every iteration. As o lies in [-1, 1), a billion iterations reach
    // about 1e9 at the most, far from overflow.
    t.addScaled(1.0, o, 1.0);
    benchmark::ClobberMemory();
  }
}

void addScaledSum_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Eigen::VectorXd t = eigenVectorOf(values(n, 1));
  const Eigen::VectorXd o = eigenVectorOf(values(n, 2));
  for (auto _ : state) {
    t += o;
    benchmark::ClobberMemory();
  }
}

void addScaledSum_Naive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> t = values(n, 1);
  const std::vector<double> o = values(n, 2);
  for (auto _ : state) {
    // The multiplications by 1 are left out, since they would not change a value.
    for (int i = 0; i < n; ++i) t[i] = o[i] + t[i];
    benchmark::ClobberMemory();
  }
}

// ---- addMatrixTimesVector: target (rows) += M (rows × cols) · v (cols) ----

void addMatrixTimesVector_Plenarix(benchmark::State& state) {
  // The arguments come from matrixVectorShapes, rows first. The target has rows values and v has
  // cols: the shape {24, 1} means a target of 24, a matrix of 24 values and a single factor in v.
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  Vector t = vectorOf(values(rows, 1));
  const Matrix m = matrixOf(rows, cols, values(rows * cols, 2));
  const Vector v = vectorOf(values(cols, 3));
  for (auto _ : state) {
    t.addMatrixTimesVector(1.0, m, v, 1.0);
    benchmark::ClobberMemory();
  }
}

void addMatrixTimesVector_Eigen(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  Eigen::VectorXd t = eigenVectorOf(values(rows, 1));
  const Eigen::MatrixXd m = eigenMatrixOf(rows, cols, values(rows * cols, 2));
  const Eigen::VectorXd v = eigenVectorOf(values(cols, 3));
  for (auto _ : state) {
    // Without noalias() Eigen would first evaluate the product into a temporary and then add it.
    // Leaving that out is correct only because t is not an operand of the product.
    t.noalias() += m * v;
    benchmark::ClobberMemory();
  }
}

void addMatrixTimesVector_Naive(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  std::vector<double> t = values(rows, 1);
  const std::vector<double> m = values(rows * cols, 2);
  const std::vector<double> v = values(cols, 3);
  for (auto _ : state) {
    naiveAddMatrixTimesVector(t.data(), m.data(), v.data(), rows, cols);
    benchmark::ClobberMemory();
  }
}

// ---- addMatrixTimesMatrix: C (r × c) += A (r × p) · B (p × c) ----

void addMatrixTimesMatrix_Plenarix(benchmark::State& state) {
  // The order is that of matrixMatrixShapes: rows of the target, the shared inner size, columns of
  // the target. {1, 24, 24} is thus a row of 24 times a 24 × 24 matrix.
  const int r = static_cast<int>(state.range(0));
  const int p = static_cast<int>(state.range(1));
  const int c = static_cast<int>(state.range(2));
  Matrix target = matrixOf(r, c, values(r * c, 1));
  const Matrix a = matrixOf(r, p, values(r * p, 2));
  const Matrix b = matrixOf(p, c, values(p * c, 3));
  for (auto _ : state) {
    target.addMatrixTimesMatrix(1.0, a, b, 1.0);
    benchmark::ClobberMemory();
  }
}

void addMatrixTimesMatrix_Eigen(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  const int p = static_cast<int>(state.range(1));
  const int c = static_cast<int>(state.range(2));
  Eigen::MatrixXd target = eigenMatrixOf(r, c, values(r * c, 1));
  const Eigen::MatrixXd a = eigenMatrixOf(r, p, values(r * p, 2));
  const Eigen::MatrixXd b = eigenMatrixOf(p, c, values(p * c, 3));
  for (auto _ : state) {
    // The target is neither a nor b, as noalias() requires. Eigen may order its sums in its own
    // way, so its results take no part in the bit check.
    target.noalias() += a * b;
    benchmark::ClobberMemory();
  }
}

void addMatrixTimesMatrix_Naive(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  const int p = static_cast<int>(state.range(1));
  const int c = static_cast<int>(state.range(2));
  std::vector<double> target = values(r * c, 1);
  const std::vector<double> a = values(r * p, 2);
  const std::vector<double> b = values(p * c, 3);
  for (auto _ : state) {
    naiveAddMatrixTimesMatrix(target.data(), a.data(), b.data(), r, p, c);
    benchmark::ClobberMemory();
  }
}

// ---- operator*: a new product matrix ----

void product_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a = matrixOf(n, n, values(n * n, 2));
  const Matrix b = matrixOf(n, n, values(n * n, 3));
  for (auto _ : state) {
    // The product is made and destroyed inside the loop, so the cost of both is in the time.
    const Matrix product = a * b;
    // Handing out the data pointer makes the elements count as reachable from outside, so that the
    // ClobberMemory after it forces them to be computed and stored.
    benchmark::DoNotOptimize(product.data);
    benchmark::ClobberMemory();
  }
}

void product_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Eigen::MatrixXd a = eigenMatrixOf(n, n, values(n * n, 2));
  const Eigen::MatrixXd b = eigenMatrixOf(n, n, values(n * n, 3));
  for (auto _ : state) {
    // The type must be written out: with auto this would be an unevaluated Eigen expression, and
    // the multiplication would not be timed.
    const Eigen::MatrixXd product = a * b;
    benchmark::DoNotOptimize(product.data());
    benchmark::ClobberMemory();
  }
}

void product_Naive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = values(n * n, 2);
  const std::vector<double> b = values(n * n, 3);
  for (auto _ : state) {
    // The zeros are needed because the naive loop adds to its target. Filling them is part of the
    // measured time, as is the allocation.
    std::vector<double> product(static_cast<std::size_t>(n * n), 0.0);
    naiveAddMatrixTimesMatrix(product.data(), a.data(), b.data(), n, n, n);
    benchmark::DoNotOptimize(product.data());
    benchmark::ClobberMemory();
  }
}

// ---- copy (a new object) and assignment (equal shape, in place) ----

void copyMatrix_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a = matrixOf(n, n, values(n * n, 2));
  for (auto _ : state) {
    // Copy construction into a new object on every iteration, in contrast to the assign
    // benchmarks, which reuse one target.
    const Matrix copy(a);
    benchmark::DoNotOptimize(copy.data);
    benchmark::ClobberMemory();
  }
}

void copyMatrix_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Eigen::MatrixXd a = eigenMatrixOf(n, n, values(n * n, 2));
  for (auto _ : state) {
    const Eigen::MatrixXd copy(a);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void copyMatrix_Naive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = values(n * n, 2);
  for (auto _ : state) {
    const std::vector<double> copy(a);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void assignMatrix_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a = matrixOf(n, n, values(n * n, 2));
  // Made once, in the shape of the source, so that the loop times only the assignment and no
  // change of shape.
  Matrix target(n, n);
  for (auto _ : state) {
    target = a;
    benchmark::ClobberMemory();
  }
}

void assignMatrix_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Eigen::MatrixXd a = eigenMatrixOf(n, n, values(n * n, 2));
  // Eigen leaves these elements uninitialized; the first assignment writes them before they are
  // read. The equal size means that no iteration has to resize.
  Eigen::MatrixXd target(n, n);
  for (auto _ : state) {
    target = a;
    benchmark::ClobberMemory();
  }
}

void assignMatrix_Naive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = values(n * n, 2);
  std::vector<double> target(a.size());
  for (auto _ : state) {
    // An element loop over a target that already has its full size, so no iteration allocates.
    for (std::size_t i = 0; i < a.size(); ++i) target[i] = a[i];
    benchmark::ClobberMemory();
  }
}

void copyVector_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Vector a = vectorOf(values(n, 2));
  for (auto _ : state) {
    const Vector copy(a);
    benchmark::DoNotOptimize(copy.data);
    benchmark::ClobberMemory();
  }
}

void copyVector_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Eigen::VectorXd a = eigenVectorOf(values(n, 2));
  for (auto _ : state) {
    const Eigen::VectorXd copy(a);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void copyVector_Naive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = values(n, 2);
  for (auto _ : state) {
    const std::vector<double> copy(a);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void assignVector_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Vector a = vectorOf(values(n, 2));
  // The size equals that of the source, as in the matrix case, so the shape stays the same
  // throughout.
  Vector target(n);
  for (auto _ : state) {
    target = a;
    benchmark::ClobberMemory();
  }
}

void assignVector_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Eigen::VectorXd a = eigenVectorOf(values(n, 2));
  Eigen::VectorXd target(n);
  for (auto _ : state) {
    target = a;
    benchmark::ClobberMemory();
  }
}

void assignVector_Naive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = values(n, 2);
  std::vector<double> target(a.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < a.size(); ++i) target[i] = a[i];
    benchmark::ClobberMemory();
  }
}

// Pastes the suffixes onto the name, so a function with each of the three suffixes must exist. The
// last line has no semicolon because the use supplies it. Each Arg becomes state.range(0) of a
// separate run.
#define PLENARIX_SQUARE(name)                           \
  BENCHMARK(name##_Plenarix)->Arg(8)->Arg(24)->Arg(64); \
  BENCHMARK(name##_Eigen)->Arg(8)->Arg(24)->Arg(64);    \
  BENCHMARK(name##_Naive)->Arg(8)->Arg(24)->Arg(64)

// rows × cols of M: square, one column (target of n), one row (target of 1).
void matrixVectorShapes(benchmark::internal::Benchmark* b) {
  // The position in Args is the index that the benchmarks pass to state.range, so the order here
  // and the reads there must change together.
  for (int n : {8, 24, 64}) b->Args({n, n});
  for (int n : {8, 24, 64}) b->Args({n, 1});
  for (int n : {8, 24, 64}) b->Args({1, n});
}

// r × p times p × c: square, a row times a square matrix, a square matrix times a column.
void matrixMatrixShapes(benchmark::internal::Benchmark* b) {
  // The work differs greatly between the shapes: for n = 64 the square product takes 64 · 64 · 64
  // = 262144 multiply-adds, the row and column shapes 4096 each.
  for (int n : {8, 24, 64}) b->Args({n, n, n});
  for (int n : {8, 24, 64}) b->Args({1, n, n});
  for (int n : {8, 24, 64}) b->Args({n, n, 1});
}

PLENARIX_SQUARE(addScaled);
PLENARIX_SQUARE(addScaledSum);
// Apply hands the registered benchmark to the shape function, so the three variants get the same
// nine shapes and their rows can be compared.
BENCHMARK(addMatrixTimesVector_Plenarix)->Apply(matrixVectorShapes);
BENCHMARK(addMatrixTimesVector_Eigen)->Apply(matrixVectorShapes);
BENCHMARK(addMatrixTimesVector_Naive)->Apply(matrixVectorShapes);
BENCHMARK(addMatrixTimesMatrix_Plenarix)->Apply(matrixMatrixShapes);
BENCHMARK(addMatrixTimesMatrix_Eigen)->Apply(matrixMatrixShapes);
BENCHMARK(addMatrixTimesMatrix_Naive)->Apply(matrixMatrixShapes);
PLENARIX_SQUARE(product);
PLENARIX_SQUARE(copyMatrix);
PLENARIX_SQUARE(assignMatrix);
PLENARIX_SQUARE(copyVector);
PLENARIX_SQUARE(assignVector);

// ---- the bit check ----

bool sameBits(const double* a, const double* b, int count) {
  // Compares bit patterns because == would take 0.0 and -0.0 as equal and a NaN as different from
  // itself. A count of 0 gives true.
  for (int i = 0; i < count; ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

// Runs each library call and its naive loop on separate targets filled from the same seed, then
// compares the targets. After the first difference the loops still run on, but the result stays
// false.
bool resultsMatchNaiveLoops() {
  bool same = true;
  // Sizes below, at and just off multiples of 8, such as 9 = 8 + 1 and 31 = 24 + 7, so elements
  // left over after whole groups are compared too.
  for (int n : {1, 2, 3, 5, 7, 8, 9, 24, 31, 64}) {
    Vector t = vectorOf(values(n, 1));
    std::vector<double> nt = values(n, 1);
    const std::vector<double> o = values(n, 2);
    t.addScaled(thisFactor, vectorOf(o), otherFactor);
    naiveAddScaled(nt.data(), o.data(), n, thisFactor, otherFactor);
    same = same && sameBits(t.data, nt.data(), n);
    // Here cols is the matrix's column count and, in the innermost loop, the inner size of the
    // matrix product.
    for (int cols : {1, 3, n}) {
      Vector tv = vectorOf(values(n, 4));
      std::vector<double> ntv = values(n, 4);
      const std::vector<double> m = values(n * cols, 5);
      const std::vector<double> v = values(cols, 6);
      tv.addMatrixTimesVector(1.0, matrixOf(n, cols, m), vectorOf(v), 1.0);
      naiveAddMatrixTimesVector(ntv.data(), m.data(), v.data(), n, cols);
      same = same && sameBits(tv.data, ntv.data(), n);
      for (int c : {1, 2, 5, n}) {
        Matrix tm = matrixOf(n, c, values(n * c, 7));
        std::vector<double> ntm = values(n * c, 7);
        const std::vector<double> a = values(n * cols, 8);
        const std::vector<double> b = values(cols * c, 9);
        tm.addMatrixTimesMatrix(1.0, matrixOf(n, cols, a), matrixOf(cols, c, b), 1.0);
        naiveAddMatrixTimesMatrix(ntm.data(), a.data(), b.data(), n, cols, c);
        same = same && sameBits(tm.data, ntm.data(), n * c);
      }
    }
  }
  // Every factor case and target shape of the matrix accumulation, one-row targets included.
  const double factors[] = {1.0, 0.0, -1.0, 2.5};
  // That makes 4 · 4 · 6 = 96 shapes with 15 factor pairs each, 1440 comparisons.
  for (int r : {1, 2, 3, 8}) {
    for (int p : {1, 3, 8, 13}) {
      for (int c : {1, 2, 3, 8, 17, 24}) {
        for (double keptFactor : factors) {
          for (double sumFactor : factors) {
            // This pair would leave C as it was; the other 15 of the 16 pairs are compared.
            if (keptFactor == 1.0 && sumFactor == 0.0) continue;
            // Both targets are built anew for each factor pair, because the calls below overwrite
            // them.
            Matrix tm = matrixOf(r, c, values(r * c, 10));
            std::vector<double> ntm = values(r * c, 10);
            const std::vector<double> a = values(r * p, 11);
            const std::vector<double> b = values(p * c, 12);
            tm.addMatrixTimesMatrix(keptFactor, matrixOf(r, p, a), matrixOf(p, c, b), sumFactor);
            naiveAccumulate(ntm.data(), a.data(), b.data(), r, p, c, keptFactor, sumFactor);
            same = same && sameBits(tm.data, ntm.data(), r * c);
          }
        }
      }
    }
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the benchmark library's own flags out of argv, so what is left over can be
  // reported as unrecognized.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The check comes before the run and ends the program with status 1 on a difference, so no times
  // are printed for arithmetic that does not match.
  if (!resultsMatchNaiveLoops()) {
    std::fprintf(stderr, "the library's arithmetic differs from the naive loops in at least one bit\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
