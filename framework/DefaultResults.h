// The result objects shared by the flexibility and sensitivity defaults of every section.
#pragma once

struct Matrix;

namespace plenarix::framework {

// The section's default matrix, created as an order × order zero matrix when still null. When
// the Matrix object itself cannot be had, writes `failureMessage` and ends the process with
// status -1; a matrix whose element storage could not be had (0 × 0) is kept and used as it is.
Matrix& ensureDefaultMatrix(Matrix*& defaultMatrix, int order, const char* failureMessage);

// Whether the defaults may write into `defaultMatrix`: not when a section of positive order holds
// a matrix without storage (left by a failed element request), which is then handed out empty.
bool hasStorage(const Matrix& defaultMatrix, int order);

// What every matrix-valued default answers: the section's default matrix (ensureDefaultMatrix),
// given to `fill` when it has storage to write (hasStorage), else handed out as it is.
template <class Fill>
const Matrix& defaultMatrixResult(Matrix*& defaultMatrix, int order, const char* failureMessage,
                                  Fill fill) {
  Matrix& result = ensureDefaultMatrix(defaultMatrix, order, failureMessage);
  if (hasStorage(result, order)) fill(result);
  return result;
}

}  // namespace plenarix::framework
