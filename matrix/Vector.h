// A dense vector of doubles whose layout is shared with the host. A host compiles this header:
// it declares the layout and the operations only, and every operation that computes is defined in
// the library, so that a host built with other floating-point flags cannot change its results.
#pragma once

#include <cstddef>

struct Matrix;

// Warning: the field order and widths are the host's interface; the host reads and writes them in
// place. `data` is null when the vector has no storage. Storage with `borrowed` nonzero belongs to
// someone else and is never freed here.
struct Vector {
  int size;
  double* data;
  int borrowed;

  // n elements, all 0.0; none when n <= 0. On a failed storage request: a message and size 0.
  explicit Vector(int n);
  // A copy with storage of its own. A negative size (possible only in a host's object) is a
  // request that fails.
  Vector(const Vector& source);
  ~Vector();
  // Becomes a copy of source; storage is replaced only when the size differs.
  Vector& operator=(const Vector& source);

  // No range check: the caller keeps i below size.
  double& operator()(int i) { return data[i]; }
  const double& operator()(int i) const { return data[i]; }

  // this = thisFactor·this + otherFactor·other. other has at least `size` elements.
  int addScaled(double thisFactor, const Vector& other, double otherFactor);
  // this = thisFactor·this + otherFactor·(m·v). m has `size` rows and at least v.size columns;
  // this is neither m nor v.
  int addMatrixTimesVector(double thisFactor, const Matrix& m, const Vector& v, double otherFactor);

 private:
  Vector& assignFrom(const Vector& source);
  // addScaled for every size and factor.
  int addScaledEach(double thisFactor, const Vector& other, double otherFactor);
  // The copy constructor's failed request: the message, and size 0.
  void failedCopy();
};

static_assert(offsetof(Vector, size) == 0);
static_assert(offsetof(Vector, data) == 8);
static_assert(offsetof(Vector, borrowed) == 16);
static_assert(sizeof(Vector) == 24);
