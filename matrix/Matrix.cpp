#include "matrix/Matrix.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "boundary/ErrorStream.h"
#include "matrix/Storage.h"

constinit double* Matrix::doubleWork = nullptr;
constinit int Matrix::doubleWorkSize = 400;
constinit int* Matrix::intWork = nullptr;
constinit int Matrix::intWorkSize = 20;

namespace {

// Creates both work areas when the double area is missing: on the first matrix construction, and
// again after Solve failed to grow the double area. Failure ends the process.
void ensureWorkAreas() {
  if (Matrix::doubleWork != nullptr) return;
  plenarix::storage::releaseInts(Matrix::intWork);
  Matrix::intWork = nullptr;
  Matrix::doubleWork = plenarix::storage::requestDoubles(Matrix::doubleWorkSize);
  if (Matrix::doubleWork != nullptr) Matrix::intWork = plenarix::storage::requestInts(Matrix::intWorkSize);
  if (Matrix::doubleWork == nullptr || Matrix::intWork == nullptr) {
    plenarix::errorStream().write("WARNING: Matrix::Matrix() - out of memory creating work area's\n");
    std::exit(-1);
  }
}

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

Matrix::Matrix(int r, int c) : rows(r), cols(c), elementCount(0), data(nullptr), borrowed(0) {
  ensureWorkAreas();
  elementCount = elementCountOf(r, c);
  if (elementCount <= 0) return;
  if (fitsElementCount(r, c)) data = plenarix::storage::requestDoubles(elementCount);
  if (data == nullptr) {
    emptyAfterFailedRequest(*this, "WARNING:Matrix::Matrix(int,int): Ran out of memory on init ",
                            "of size ");
    return;
  }
  std::fill_n(data, elementCount, 0.0);
}

Matrix::Matrix(const Matrix& source) : rows(0), cols(0), elementCount(0), data(nullptr), borrowed(0) {
  ensureWorkAreas();
  rows = source.rows;
  cols = source.cols;
  elementCount = source.elementCount;
  // A negative count (possible only in a host's object) is a request that fails.
  if (elementCount == 0) return;
  data = plenarix::storage::requestDoubles(elementCount);
  if (data == nullptr) {
    emptyAfterFailedRequest(*this, "WARNING:Matrix::Matrix(Matrix &): ",
                            "Ran out of memory on init of size ");
    return;
  }
  std::copy_n(source.data, elementCount, data);
}

Matrix::~Matrix() {
  if (data != nullptr && borrowed == 0) plenarix::storage::releaseDoubles(data);
}

Matrix& Matrix::operator=(const Matrix& source) {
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
  const int count = std::min(elementCount, source.elementCount);
  if (count > 0) std::copy_n(source.data, count, data);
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
