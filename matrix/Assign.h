// The common path of Vector and Matrix assignment (equal sizes: a block copy in place), inline for
// the library's own frequent paths. The layout headers that a host compiles declare the assignment
// operators only, so a call through them is a call into the library; library code that assigns on
// every evaluation uses these instead. Each gives exactly what the assignment operator gives.
#pragma once

#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"

namespace plenarix {

inline Vector& assign(Vector& to, const Vector& from) {
  if (to.size == from.size && to.size > 0) {
    storage::copyDoubles(to.data, from.data, to.size);
    return to;
  }
  return to = from;
}

inline Matrix& assign(Matrix& to, const Matrix& from) {
  if (to.rows == from.rows && to.cols == from.cols && &to != &from) {
    const int count = to.elementCount < from.elementCount ? to.elementCount : from.elementCount;
    storage::copyDoubles(to.data, from.data, count);
    return to;
  }
  return to = from;
}

}  // namespace plenarix
