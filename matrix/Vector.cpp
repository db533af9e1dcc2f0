#include "matrix/Vector.h"

#include <algorithm>

#include "boundary/services/ErrorStream.h"
#include "matrix/Storage.h"

namespace {

void reportVectorFailure(int size) {
  plenarix::errorStream()
      .write("Vector::Vector(int) - out of memory creating vector of size ")
      .write(size)
      .write("\n");
}

}  // namespace

Vector::Vector(int n) : size(n), data(nullptr), borrowed(0) {
  if (n <= 0) return;
  data = plenarix::storage::requestDoubles(n);
  if (data == nullptr) {
    reportVectorFailure(n);
    size = 0;
    return;
  }
  std::fill_n(data, n, 0.0);
}

// The common path of a copy (equal sizes, a granted request) stays short: a count, one test, the
// allocation and a block copy.
Vector::Vector(const Vector& source) : size(source.size), data(nullptr), borrowed(0) {
  if (size == 0) return;
  data = plenarix::storage::requestDoubles(size);
  if (data == nullptr) [[unlikely]] {
    failedCopy();
    return;
  }
  plenarix::storage::copyDoubles(data, source.data, size);
}

Vector::~Vector() {
  if (borrowed == 0 && data != nullptr) plenarix::storage::releaseDoubles(data);
}

Vector& Vector::operator=(const Vector& source) {
  if (size == source.size && size > 0) {
    plenarix::storage::copyDoubles(data, source.data, size);
    return *this;
  }
  return assignFrom(source);
}

void Vector::failedCopy() {
  reportVectorFailure(size);
  size = 0;
}

// Out of line, so that the in-place copy of operator= needs no saved registers.
[[gnu::noinline]] Vector& Vector::assignFrom(const Vector& source) {
  if (this == &source) return *this;
  if (size != source.size) {
    if (borrowed == 0) plenarix::storage::releaseDoubles(data);
    data = nullptr;
    size = source.size;
    if (size != 0) {
      data = plenarix::storage::requestDoubles(size);
      // Storage obtained here is always this object's own.
      borrowed = 0;
      // Without storage the target stays empty rather than being written through null.
      if (data == nullptr) size = 0;
    }
  }
  plenarix::storage::copyDoubles(data, source.data, size);
  return *this;
}
