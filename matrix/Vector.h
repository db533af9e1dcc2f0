// A dense vector of doubles whose layout is shared with the host.
#pragma once

#include <cstddef>

#include "matrix/PairKernels.h"
#include "matrix/Storage.h"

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
  // request that fails. The common path is inline; a failed request is reported out of line.
  Vector(const Vector& source) : size(source.size), data(nullptr), borrowed(0) {
    if (size == 0) return;
    data = plenarix::storage::requestDoubles(size);
    if (data == nullptr) [[unlikely]] {
      failedCopy();
      return;
    }
    plenarix::storage::copyDoubles(data, source.data, size);
  }
  ~Vector() {
    if (borrowed == 0 && data != nullptr) plenarix::storage::releaseDoubles(data);
  }
  // Becomes a copy of source; storage is replaced only when the size differs. The common case,
  // equal sizes, copies in place here.
  Vector& operator=(const Vector& source) {
    if (size == source.size && size > 0) {
      plenarix::storage::copyDoubles(data, source.data, size);
      return *this;
    }
    return assignFrom(source);
  }

  // No range check: the caller keeps i below size.
  double& operator()(int i) { return data[i]; }
  const double& operator()(int i) const { return data[i]; }

  // this = thisFactor·this + otherFactor·other. other has at least `size` elements.
  // Up to eight elements with the two most frequent kinds of factors are handled inline, by the
  // same operations in the same steps as every other case (addScaledEach).
  int addScaled(double thisFactor, const Vector& other, double otherFactor) {
    namespace k = plenarix::kernels;
    if (size <= 8) {
      if (k::isOne(thisFactor) && k::isOne(otherFactor)) {
        k::updateEach(size, data, other.data, [](auto ti, auto oi) { return oi + ti; });
        return 0;
      }
      if (!k::isOne(thisFactor) && !k::isZero(thisFactor) && !k::isOne(otherFactor) &&
          !k::isMinusOne(otherFactor)) {
        k::updateEach(size, data, other.data, [thisFactor, otherFactor](auto ti, auto oi) {
          return ti * thisFactor + otherFactor * oi;
        });
        return 0;
      }
    }
    return addScaledEach(thisFactor, other, otherFactor);
  }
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
