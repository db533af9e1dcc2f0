// The defaults of the abstract section that no section of this library reaches itself.
#include <gtest/gtest.h>

#include "boundary/services/ErrorStream.h"
#include "host/testing/CapturingStream.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "section/SectionForceDeformation.h"

namespace {

// The least a section must give; everything else is the base's default.
class BareSection : public SectionForceDeformation {
 public:
  // The base receives 42 as the class tag, which the test reads back through getClassTag. The 5 is
  // not what getDbTag answers: that is expected to be 0.
  BareSection() : SectionForceDeformation(5, 42) {}
  void describe(OutputStream&, int) override {}
  int sendSelf(int, DataChannel&) override { return 0; }
  int recvSelf(int, DataChannel&, ObjectBroker&) override { return 0; }
  const Vector& getDeformation() override { return deformation; }
  const Vector& getResultant() override { return resultant; }
  const Matrix& getSectionTangent() override { return tangent; }
  const Matrix& getInitialTangent() override { return tangent; }
  int commitTrial() override { return 0; }
  int revertToCommitted() override { return 0; }
  int revertToInitial() override { return 0; }
  SectionForceDeformation* clone() override { return new BareSection(); }
  const ID& getComponentCodes() override { return codes; }
  int getComponentCount() override { return 1; }

  // The getters return references to these members, so a result is valid only as long as its
  // section. Size 1 agrees with getComponentCount.
  Vector deformation{1};
  Vector resultant{1};
  Matrix tangent{1, 1};
  ID codes{1};
};

}  // namespace

TEST(SectionDefaults, BaseDefaultsReportOrAnswerTrivially) {
  zdx::CapturingStream messages;
  // The stream has to be bound before the call below, because the base reports through it.
  plenarix::bindErrorStream(&messages);
  BareSection section;
  Vector deformation(1);
  deformation(0) = 3.0;
  // BareSection leaves this method to the base, which refuses with -1. The trial value 3.0 differs
  // from the initial 0.0, so a default that stored it would show in the next check.
  EXPECT_EQ(section.setTrialSectionDeformation(deformation), -1);
  EXPECT_EQ(section.getDeformation()(0), 0.0) << "nothing else changes";
  EXPECT_EQ(
      messages.calls(),
      (std::vector<zdx::StreamCall>{
          {"write",
           {"text", "SectionForceDeformation::setTrialSectionDeformation(strain) - should not be called\n"}}}));
  EXPECT_EQ(section.getAreaDensity(), 0.0);
  MovableObject& movable = section;
  EXPECT_STREQ(movable.getClassTypeName(), "UnknownMovableObject");
  EXPECT_EQ(section.getClassTag(), 42);
  EXPECT_EQ(section.getDbTag(), 0);
  // The bound stream is a local of this test, so it is unbound before it goes out of scope.
  plenarix::bindErrorStream(nullptr);
}
