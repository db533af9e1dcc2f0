// A dense vector of doubles whose layout is shared with the host.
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
  Vector(const Vector& source);
  ~Vector();
  // Becomes a copy of source; storage is replaced only when the size differs. The common case,
  // equal sizes, copies in place here.
  Vector& operator=(const Vector& source) {
    if (size == source.size && size > 0) {
      // Short vectors (a section's eight deformations) are copied inline; longer ones by the
      // library's block copy.
      if (size <= 8) {
        const double* from = source.data;
        for (int i = 0; i < size; ++i) data[i] = from[i];
        return *this;
      }
    }
    return assignFrom(source);
  }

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
};

static_assert(offsetof(Vector, size) == 0);
static_assert(offsetof(Vector, data) == 8);
static_assert(offsetof(Vector, borrowed) == 16);
static_assert(sizeof(Vector) == 24);
