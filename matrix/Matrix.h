// A dense column-major matrix of doubles whose layout is shared with the host. A host compiles
// this header: it declares the layout and the operations only; the library defines them.
#pragma once

#include <cstddef>

// Warning: the field order and widths are the host's interface. Element (i, j) is
// data[j·rows + i]; `data` is null when the matrix has no storage (elementCount <= 0, or a failed
// request). Storage with `borrowed` nonzero is never freed here.
struct Matrix {
  int rows;
  int cols;
  int elementCount;
  double* data;
  int borrowed;

  // r × c, all 0.0. The first matrix constructed creates the library's work areas.
  Matrix(int r, int c);
  // A copy with storage of its own. A negative count (possible only in a host's object) is a
  // request that fails.
  Matrix(const Matrix& source);
  ~Matrix();
  // Becomes a copy of source; any change of shape replaces the storage.
  Matrix& operator=(const Matrix& source);

  // No range check: the caller keeps i below rows and j below cols.
  double& operator()(int i, int j) { return data[j * rows + i]; }
  const double& operator()(int i, int j) const { return data[j * rows + i]; }

  // this = thisFactor·this + otherFactor·(a·b). a has `rows` rows; b has a.cols rows and at least
  // `cols` columns; this is neither a nor b.
  int addMatrixTimesMatrix(double thisFactor, const Matrix& a, const Matrix& b, double otherFactor);
  // The product this·right, rows × right.cols; zeros after a message when the sizes disagree.
  Matrix operator*(const Matrix& right) const;
  // Grows the work areas as needed, copies this into result, and reports that no solver is
  // built in: -1, or -3 when a work area cannot be grown.
  int Solve(Matrix& result) const;

  // Library-wide scratch areas, shared by every matrix; contents never initialised.
  static double* doubleWork;
  static int doubleWorkSize;
  static int* intWork;
  static int intWorkSize;
  // Frees both work areas and restores their initial sizes, so that the next matrix construction
  // creates them again; called when the library is unloaded, after its last matrix is gone.
  static void releaseWorkAreas() noexcept;

 private:
  Matrix& assignFrom(const Matrix& source);
  // The copy constructor's failed request: the message, and a 0 × 0 matrix.
  void failedCopy();
  // Creates both work areas; called while the double area is missing. Failure ends the process.
  static void createWorkAreas();
};

static_assert(offsetof(Matrix, rows) == 0);
static_assert(offsetof(Matrix, cols) == 4);
static_assert(offsetof(Matrix, elementCount) == 8);
static_assert(offsetof(Matrix, data) == 16);
static_assert(offsetof(Matrix, borrowed) == 24);
static_assert(sizeof(Matrix) == 32);
