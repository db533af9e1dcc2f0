#include "matrix/Matrix.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "boundary/services/ErrorStream.h"
#include "matrix/Storage.h"

constinit double* Matrix::doubleWork = nullptr;
constinit int Matrix::doubleWorkSize = 400;
constinit int* Matrix::intWork = nullptr;
constinit int Matrix::intWorkSize = 20;

namespace {

// rows × cols as an element count; a product outside the int range saturates, so that it can only
// fail as a storage request and is never wrapped into a small one.
int elementCountOf(int rows, int cols) {
  const long long product = static_cast<long long>(rows) * cols;
  if (product > INT_MAX) return INT_MAX;
  if (product < INT_MIN) return INT_MIN;
  return static_cast<int>(product);
}

bool fitsElementCount(int rows, int cols) {
  const long long product = static_cast<long long>(rows) * cols;
  return product >= INT_MIN && product <= INT_MAX;
}

// A constructor whose storage request failed reports the count it asked for and leaves a 0 × 0
// matrix, with which the library goes on.
void emptyAfterFailedRequest(Matrix& m, const char* origin, const char* what) {
  plenarix::errorStream().write(origin).write(what).write(m.elementCount).write("\n");
  m.rows = 0;
  m.cols = 0;
  m.elementCount = 0;
}

}  // namespace

// Both work areas are created when the double area is missing: on the first matrix construction,
// and again after Solve failed to grow the double area.
void Matrix::createWorkAreas() {
  plenarix::storage::releaseInts(intWork);
  intWork = nullptr;
  doubleWork = plenarix::storage::requestDoubles(doubleWorkSize);
  if (doubleWork != nullptr) intWork = plenarix::storage::requestInts(intWorkSize);
  if (doubleWork == nullptr || intWork == nullptr) {
    plenarix::errorStream().write("WARNING: Matrix::Matrix() - out of memory creating work area's\n");
    std::exit(-1);
  }
}

Matrix::Matrix(int r, int c) : rows(r), cols(c), elementCount(0), data(nullptr), borrowed(0) {
  if (doubleWork == nullptr) createWorkAreas();
  elementCount = elementCountOf(r, c);
  if (elementCount <= 0) return;
  if (fitsElementCount(r, c)) data = plenarix::storage::requestDoubles(elementCount);
  if (data == nullptr) {
    emptyAfterFailedRequest(*this, "WARNING:Matrix::Matrix(int,int): Ran out of memory on init ", "of size ");
    return;
  }
  std::fill_n(data, elementCount, 0.0);
}

Matrix::Matrix(const Matrix& source) : rows(0), cols(0), elementCount(0), data(nullptr), borrowed(0) {
  if (doubleWork == nullptr) [[unlikely]]
    createWorkAreas();
  rows = source.rows;
  cols = source.cols;
  elementCount = source.elementCount;
  if (elementCount == 0) return;
  data = plenarix::storage::requestDoubles(elementCount);
  if (data == nullptr) [[unlikely]] {
    failedCopy();
    return;
  }
  plenarix::storage::copyDoubles(data, source.data, elementCount);
}

Matrix::~Matrix() {
  if (data != nullptr && borrowed == 0) plenarix::storage::releaseDoubles(data);
}

Matrix& Matrix::operator=(const Matrix& source) {
  if (rows == source.rows && cols == source.cols) {
    if (this != &source) {
      const int count = elementCount < source.elementCount ? elementCount : source.elementCount;
      plenarix::storage::copyDoubles(data, source.data, count);
    }
    return *this;
  }
  return assignFrom(source);
}

void Matrix::failedCopy() {
  emptyAfterFailedRequest(*this, "WARNING:Matrix::Matrix(Matrix &): ", "Ran out of memory on init of size ");
}

Matrix& Matrix::assignFrom(const Matrix& source) {
  if (this == &source) return *this;
  if (rows != source.rows || cols != source.cols) {
    if (data != nullptr && borrowed == 0) plenarix::storage::releaseDoubles(data);
    data = nullptr;
    borrowed = 0;
    rows = source.rows;
    cols = source.cols;
    elementCount = source.elementCount;
    if (elementCount != 0) {
      data = plenarix::storage::requestDoubles(elementCount);
      // Without storage the target is left empty rather than written through null.
      if (data == nullptr) {
        rows = 0;
        cols = 0;
        elementCount = 0;
      }
    }
  }
  plenarix::storage::copyDoubles(data, source.data, std::min(elementCount, source.elementCount));
  return *this;
}

void Matrix::releaseWorkAreas() noexcept {
  plenarix::storage::releaseDoubles(doubleWork);
  plenarix::storage::releaseInts(intWork);
  doubleWork = nullptr;
  intWork = nullptr;
  doubleWorkSize = 400;
  intWorkSize = 20;
}
