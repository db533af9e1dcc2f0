// The result objects shared by the flexibility and sensitivity defaults of every section.
#pragma once

struct Matrix;

namespace plenarix::framework {

// The section's default matrix, created as an order × order zero matrix when still null. When
// the Matrix object itself cannot be had, writes `failureMessage` and ends the process with
// status -1; a matrix whose element storage could not be had (0 × 0) is kept and used as it is.
Matrix& ensureDefaultMatrix(Matrix*& defaultMatrix, int order, const char* failureMessage);

// Whether the defaults may use `defaultMatrix`. Only a section of order 1 writes into the matrix's
// own storage (its single flexibility entry), so only there does a matrix without storage (left by
// a failed element request) stop them: it is handed out empty. Every other order gets a whole
// matrix assigned (Solve's copy of the tangent, the product of a flexibility sensitivity), which
// makes its storage anew, so one failed request does not leave the defaults empty for good.
bool mayUse(const Matrix& defaultMatrix, int order);

// What every matrix-valued default answers: the section's default matrix (ensureDefaultMatrix),
// given to `fill` when the defaults may use it (mayUse), else handed out as it is.
template <class Fill>
const Matrix& defaultMatrixResult(Matrix*& defaultMatrix, int order, const char* failureMessage, Fill fill) {
  Matrix& result = ensureDefaultMatrix(defaultMatrix, order, failureMessage);
  if (mayUse(result, order)) fill(result);
  return result;
}

}  // namespace plenarix::framework
