/*
 * Creates a section's default matrix on first use and decides whether it may be filled; the
 * caller's pointer is the cache, so later calls ignore the order passed.
 */
#include "framework/DefaultResults.h"

#include <cstdlib>

#include "boundary/services/ErrorStream.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"

namespace plenarix::framework {

Matrix& ensureDefaultMatrix(Matrix*& defaultMatrix, int order, const char* failureMessage) {
  if (defaultMatrix != nullptr) return *defaultMatrix;
  defaultMatrix = storage::requestObject<Matrix>(order, order);
  if (defaultMatrix == nullptr) {
    errorStream().write(failureMessage);
    std::exit(-1);
  }
  return *defaultMatrix;
}

// With null data, order 1 gives false and order 3 gives true.
bool mayUse(const Matrix& defaultMatrix, int order) { return order != 1 || defaultMatrix.data != nullptr; }

}  // namespace plenarix::framework
