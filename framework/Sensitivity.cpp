// The sensitivity defaults of every section. The matrix-valued ones share defaultMatrix with the
// flexibility defaults; the vector-valued ones share defaultVector, which stays all zeros.
#include <new>

#include "framework/DefaultResults.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "section/SectionForceDeformation.h"

namespace {

// Every stored entry, whatever the matrix's current shape; nothing when it has no storage.
void zeroAll(Matrix& m) {
  if (m.data == nullptr) return;
  for (int k = 0; k < m.elementCount; ++k) m.data[k] = 0.0;
}

// Each entry is multiplied by -1.0, so a +0.0 becomes -0.0 (and a NaN stays a NaN).
void negateEach(Matrix& m) {
  for (int k = 0; k < m.elementCount; ++k) m.data[k] = m.data[k] * -1.0;
}

// −(F·dK·F) from the section's own (dispatched) tangent sensitivity dK and flexibility F, called
// in that order. With the defaults in force both answer defaultMatrix itself, and the flexibility
// overwrites the tangent sensitivity: dK is copied the moment it is returned. The products are
// formed from left to right, then every entry of a copy is multiplied by -1.0 and the copy is
// assigned into `result`.
void assignNegatedSandwich(Matrix& result, SectionForceDeformation& section,
                           const Matrix& (SectionForceDeformation::*tangentSensitivity)(int),
                           const Matrix& (SectionForceDeformation::*flexibility)(), int gradIndex) {
  const Matrix dK((section.*tangentSensitivity)(gradIndex));
  const Matrix& F = (section.*flexibility)();
  const Matrix P = F * dK;
  const Matrix Q = P * F;
  Matrix R(Q);
  negateEach(R);
  result = R;
}

// The vector-valued defaults' result, created on first use; with no object for it, one empty
// vector instead: nothing thrown reaches the host.
const Vector& heldOrEmpty(const Vector* held) {
  if (held == nullptr) [[unlikely]] {
    static const Vector none(0);
    return none;
  }
  return *held;
}

}  // namespace

const Vector& SectionForceDeformation::getResultantSensitivity(int /*gradIndex*/, bool /*conditional*/) {
  if (defaultVector == nullptr) defaultVector = new (std::nothrow) Vector(getComponentCount());
  return heldOrEmpty(defaultVector);
}

const Vector& SectionForceDeformation::getDeformationSensitivity(int /*gradIndex*/) {
  if (defaultVector == nullptr) defaultVector = new (std::nothrow) Vector(getComponentCount());
  return heldOrEmpty(defaultVector);
}

const Matrix& SectionForceDeformation::getSectionTangentSensitivity(int /*gradIndex*/) {
  const int order = getComponentCount();
  return plenarix::framework::defaultMatrixResult(
      defaultMatrix, order, "SectionForceDeformation::getSectionTangentSensitivity -- failed to allocate matrix\n",
      [&](Matrix& result) { zeroAll(result); });
}

const Matrix& SectionForceDeformation::getInitialTangentSensitivity(int /*gradIndex*/) {
  const int order = getComponentCount();
  return plenarix::framework::defaultMatrixResult(
      defaultMatrix, order, "SectionForceDeformation::getInitialTangentSensitivity -- failed to allocate matrix\n",
      [&](Matrix& result) { zeroAll(result); });
}

const Matrix& SectionForceDeformation::getSectionFlexibilitySensitivity(int gradIndex) {
  const int order = getComponentCount();
  return plenarix::framework::defaultMatrixResult(
      defaultMatrix, order,
      "SectionForceDeformation::getSectionFlexibilitySensitivity -- failed to allocate matrix\n",
      [&](Matrix& result) {
        assignNegatedSandwich(result, *this, &SectionForceDeformation::getSectionTangentSensitivity,
                              &SectionForceDeformation::getSectionFlexibility, gradIndex);
      });
}

const Matrix& SectionForceDeformation::getInitialFlexibilitySensitivity(int gradIndex) {
  const int order = getComponentCount();
  return plenarix::framework::defaultMatrixResult(
      defaultMatrix, order,
      "SectionForceDeformation::getInitialFlexibilitySensitivity -- failed to allocate matrix\n",
      [&](Matrix& result) {
        assignNegatedSandwich(result, *this, &SectionForceDeformation::getInitialTangentSensitivity,
                              &SectionForceDeformation::getInitialFlexibility, gradIndex);
      });
}
