// The flexibility defaults of every section: the inverse of its tangent, written into the shared
// default matrix.
#include "framework/DefaultResults.h"
#include "matrix/Matrix.h"
#include "section/SectionForceDeformation.h"

namespace {

// Order 1 is inverted here; every other order goes to Solve, whose copy of the tangent (with its
// "not implemented" line) is what the section reports. Solve's status is not used.
void invertInto(Matrix& flexibility, const Matrix& tangent, int order) {
  if (order == 1) {
    // A zero tangent leaves the matrix as its last writer left it; NaN is not equal to 0.0 and is
    // divided.
    if (tangent(0, 0) != 0.0) flexibility(0, 0) = 1.0 / tangent(0, 0);
    return;
  }
  tangent.Solve(flexibility);
}

}  // namespace

const Matrix& SectionForceDeformation::getSectionFlexibility() {
  const int order = getComponentCount();
  return plenarix::framework::defaultMatrixResult(
      defaultMatrix, order,
      "SectionForceDeformation::getSectionFlexibility -- failed to allocate flexibility matrix\n",
      [&, order](Matrix& result) { invertInto(result, getSectionTangent(), order); });
}

const Matrix& SectionForceDeformation::getInitialFlexibility() {
  const int order = getComponentCount();
  return plenarix::framework::defaultMatrixResult(
      defaultMatrix, order,
      "SectionForceDeformation::getInitialFlexibility -- failed to allocate flexibility matrix\n",
      [&, order](Matrix& result) { invertInto(result, getInitialTangent(), order); });
}
