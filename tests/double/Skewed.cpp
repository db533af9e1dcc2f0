// A test double of a section plug-in, never shipped: "section Skewed tag" makes a linear section
// whose 8 × 8 tangent holds a different value in every entry, K(i, j) = 10·i + j + 1 (row i,
// column j), so that a tangent read or copied with its rows and columns swapped, or with two rows
// exchanged, is seen at once; its resultant is K·e. The plug-in of the product is symmetric and
// cannot show such a fault. Built from the library's own section base and bound as a host binds
// any plug-in, with the same two exports.
#include "boundary/services/Binding.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "section/SectionForceDeformation.h"
#include "section/SharedResults.h"

namespace {

constexpr int components = 8;
// A class tag of its own, away from the product's.
constexpr int skewedClassTag = 9007;

class Skewed : public SectionForceDeformation {
 public:
  explicit Skewed(int sectionTag)
      : SectionForceDeformation(sectionTag, skewedClassTag),
        strain(components),
        answer(components),
        tangent(components, components) {
    for (int i = 0; i < components; ++i) {
      for (int j = 0; j < components; ++j) tangent(i, j) = 10.0 * i + j + 1.0;
    }
  }

  void describe(OutputStream&, int) override {}
  const char* getClassTypeName() const override { return "Skewed"; }
  int sendSelf(int, DataChannel&) override { return -1; }
  int recvSelf(int, DataChannel&, ObjectBroker&) override { return -1; }

  int setTrialSectionDeformation(const Vector& deformation) override {
    for (int i = 0; i < components; ++i) strain(i) = i < deformation.size ? deformation(i) : 0.0;
    return 0;
  }
  const Vector& getDeformation() override { return strain; }
  const Vector& getResultant() override {
    for (int i = 0; i < components; ++i) {
      double sum = 0.0;
      for (int j = 0; j < components; ++j) sum += tangent(i, j) * strain(j);
      answer(i) = sum;
    }
    return answer;
  }
  const Matrix& getSectionTangent() override { return tangent; }
  const Matrix& getInitialTangent() override { return tangent; }
  int commitTrial() override { return 0; }
  int revertToCommitted() override { return 0; }
  int revertToInitial() override { return 0; }
  SectionForceDeformation* clone() override {
    auto* copy = new Skewed(getTag());
    for (int i = 0; i < components; ++i) copy->strain(i) = strain(i);
    return copy;
  }
  const ID& getComponentCodes() override { return plenarix::sharedCodes(); }
  int getComponentCount() override { return components; }

 private:
  Vector strain;
  Vector answer;
  Matrix tangent;
};

}  // namespace

#define SKEWED_EXPORT extern "C" __attribute__((visibility("default")))

SKEWED_EXPORT void setGlobalPointers(OutputStream* errorStream, void*, void*, void*, ReadIntsFunction readInts,
                                     ReadDoublesFunction readDoubles, void*, void*, void*, void*, void*, void*,
                                     void*, void*, void*, void*, void*, void*, void*, void*,
                                     RemainingArgsFunction remainingArgs) noexcept {
  try {
    plenarix::bindHost(errorStream, readInts, readDoubles, remainingArgs);
  } catch (...) {
  }
}

SKEWED_EXPORT void* ZDX_Skewed() noexcept {
  try {
    int tag = 0;
    int count = 1;
    if (plenarix::remainingWords() < 1 || plenarix::readBoundInts(&count, &tag) < 0) return nullptr;
    return static_cast<TaggedObject*>(new Skewed(tag));
  } catch (...) {
    return nullptr;
  }
}
