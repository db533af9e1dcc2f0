/*
 * Exercises a section's operations through the host's declaration: setting a deformation, reading
 * the resultant and tangents, describing, cloning, committing and deleting. Each section owns its
 * deformation, but the resultant, the tangent and the component codes are single objects shared by
 * all sections. A reference to the resultant or tangent therefore shows whatever was evaluated
 * last, and tests must read values before asking another section. Most numbers come from the
 * worked example and are compared by bits, since the sign of a zero is part of the expected
 * result.
 */
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace plugintest {
namespace {

using zdx::StreamCall;

// Serves as temperature data: arithmetic with it would yield NaN, so a finite result shows that
// the data was not used.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A loaded, bound plug-in whose banner is already out, so only a test's own messages remain.
class SectionOperations : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // When loading fails the command pointer can still be null, and passBanner would call it.
    if (HasFatalFailure()) return;
    passBanner();
  }

  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // one. Callers therefore check for null again before using the section.
  std::unique_ptr<zdx::Section> makeWorkedExample() {
    auto section = make(workedExample);
    EXPECT_NE(section, nullptr);
    return section;
  }
};

const std::vector<double> ones(8, 1.0);

// Before any deformation is set the resultant is already defined, with -0.0 in entries 3 to 5. An
// ordinary comparison would accept either sign, hence sameBits.
TEST_F(SectionOperations, NewSectionHasEightZeroDeformationsAndSignedZeroResultant) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  const Vector& e = section->getDeformation();
  ASSERT_EQ(e.size, 8);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameBits(e(i), 0.0)) << "entry " << i;

  const Vector& s = section->getResultant();
  ASSERT_EQ(s.size, 8);
  const double expected[8] = {0.0, 0.0, 0.0, -0.0, -0.0, -0.0, 0.0, 0.0};
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameBits(s(i), expected[i])) << "entry " << i;
}

TEST_F(SectionOperations, WorkedExampleResultant) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  const Vector e = vectorOf(ones);
  EXPECT_EQ(section->setTrialSectionDeformation(e), 0);
  const Vector& s = section->getResultant();
  ASSERT_EQ(s.size, 8);
  // Each membrane entry is a row of the tangent times ones: 18 + 18 = 36, 18 + 36 = 54, and 3 * 1
  // = 3.
  const double expected[8] = {36.0, 54.0, 3.0, -0.0, -0.0, -0.0, 0.0, 0.0};
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameBits(s(i), expected[i])) << "entry " << i;
  EXPECT_EQ(stream.written(), "");
}

TEST_F(SectionOperations, WorkedExampleTangent) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  section->setTrialSectionDeformation(vectorOf(ones));
  const Matrix& k = section->getSectionTangent();
  ASSERT_EQ(k.rows, 8);
  ASSERT_EQ(k.cols, 8);
  ASSERT_EQ(k.elementCount, 64);
  // Starts at positive zero everywhere, so every entry not set below must be +0.0; a stray -0.0
  // fails the test.
  double expected[8][8] = {};
  expected[0][0] = 18.0;
  expected[0][1] = expected[1][0] = 18.0;
  expected[1][1] = 36.0;
  expected[2][2] = 3.0;
  // The only nonzero entries outside the membrane part are this symmetric pair; the diagonal
  // entries (3, 3) and (4, 4) stay zero.
  expected[3][4] = expected[4][3] = -0.5;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      EXPECT_TRUE(sameBits(k(i, j), expected[i][j])) << "K(" << i << "," << j << ")";
    }
  }
}

// Both tangent operations of both sections return the same matrix, and each call fills it with the
// caller's constants. A caller that needs two tangents at once has to copy the first.
TEST_F(SectionOperations, InitialTangentIsTheSharedTangentFilledAgain) {
  auto a = makeWorkedExample();
  auto b = make({"2", "1", "1", "0", "1", "1"});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const Matrix& tangent = a->getSectionTangent();
  EXPECT_EQ(&a->getInitialTangent(), &tangent);
  // This call is more than an address check: it overwrites the matrix with b's values, so entry
  // (0, 0) drops from 18 to 1.
  EXPECT_EQ(&b->getSectionTangent(), &tangent);
  EXPECT_TRUE(sameBits(tangent(0, 0), 1.0));  // b's
  // a's initial tangent refills the same matrix with a's values.
  EXPECT_EQ(&a->getInitialTangent(), &tangent);
  EXPECT_TRUE(sameBits(tangent(0, 0), 18.0));
  EXPECT_TRUE(sameBits(tangent(3, 4), -0.5));
}

// Setting a deformation is private to a section, but evaluating is not: a's 36 is lost as soon as
// b's resultant is requested.
TEST_F(SectionOperations, OneResultantObjectForEverySection) {
  auto a = makeWorkedExample();
  auto b = make({"2", "1", "1", "0", "1", "1"});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->setTrialSectionDeformation(vectorOf(ones));
  // With b's constants of 1 and a ratio of 0, the first entry is 1 * 2 = 2 and the second has no
  // coupling term, so it is 0.
  b->setTrialSectionDeformation(vectorOf({2, 0, 0, 0, 0, 0, 0, 0}));
  const Vector& fromA = a->getResultant();
  EXPECT_TRUE(sameBits(fromA(0), 36.0));
  const Vector& fromB = b->getResultant();
  EXPECT_EQ(&fromA, &fromB);
  // Reading a's reference after b's evaluation shows b's values.
  EXPECT_TRUE(sameBits(fromA(0), 2.0));
  EXPECT_TRUE(sameBits(fromA(1), 0.0));
}

// Checks the separate writes as well as the joined text: one heading, then a label, a number and a
// newline for each of six values, 19 writes in all. Numbers must go out as doubles so that the
// receiving stream does the formatting.
TEST_F(SectionOperations, DescribeWritesLabelsAndValuesToTheGivenStream) {
  auto section = make({"7", "30", "12", "0.25", "5", "0.2", "2.4"});
  ASSERT_NE(section, nullptr);
  zdx::CapturingStream out;
  section->describe(out, 1);
  const struct {
    const char* label;
    double value;
  } lines[] = {
      {"  Young's Modulus E1 = ", 30.0}, {"  Young's Modulus E2 = ", 12.0},
      {"  Poisson's Ratio nu = ", 0.25}, {"  Shear Modulus = ", 5.0},
      {"  Thickness h = ", 0.2},         {"  Density rho = ", (0.2 * 2.4) / 0.2},
  };
  std::vector<StreamCall> expected = {{"write", {"text", "Plenarix: \n "}}};
  for (const auto& line : lines) {
    expected.push_back({"write", {"text", line.label}});
    expected.push_back({"write", {"double", zdx::formatDouble(line.value)}});
    expected.push_back({"write", {"text", "\n"}});
  }
  EXPECT_EQ(out.calls(), expected);
  EXPECT_EQ(out.written(),
            "Plenarix: \n"
            "   Young's Modulus E1 = 30\n"
            "  Young's Modulus E2 = 12\n"
            "  Poisson's Ratio nu = 0.25\n"
            "  Shear Modulus = 5\n"
            "  Thickness h = 0.2\n"
            "  Density rho = " +
                zdx::formatDouble((0.2 * 2.4) / 0.2) + "\n");
  // The description goes only to the stream passed in; the bound error stream stays empty.
  EXPECT_TRUE(stream.calls().empty());
}

// Six words leave the density at 0. The value is the last write but one, because a newline follows
// each number.
TEST_F(SectionOperations, DescribeWithoutRhoShowsDensityZero) {
  auto section = make({"7", "30", "12", "0.25", "5", "0.2"});
  ASSERT_NE(section, nullptr);
  zdx::CapturingStream out;
  section->describe(out, 0);
  EXPECT_EQ(out.calls().back(), (StreamCall{"write", {"text", "\n"}}));
  EXPECT_EQ(out.calls()[out.calls().size() - 2], (StreamCall{"write", {"double", "0"}}));
}

// A clone must carry over the tag, the constants, the deformation and the area density, and stay
// usable after its source is deleted.
TEST_F(SectionOperations, CloneCopiesDeformationAndExactAreaDensity) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    // Rows are chosen so that rebuilding the product would show. With h 0 and rho -2.4 it is -0.0,
    // from which rho cannot be recovered by dividing by h, and 3.0 * 0.1 is not the double nearest
    // to 0.3.
    double areaDensity;
  } rows[] = {
      {"h 0 and negative rho: -0.0", {"5", "9", "18", "0.5", "3", "0", "-2.4"}, 0.0 * -2.4},
      {"h 0.2, rho 2.4", {"5", "9", "18", "0.5", "3", "0.2", "2.4"}, 0.2 * 2.4},
      {"h 3, rho 0.1", {"5", "9", "18", "0.5", "3", "3", "0.1"}, 3.0 * 0.1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto source = make(row.words);
    ASSERT_NE(source, nullptr);
    const std::vector<double> deformation = {1, -2, 3, -4, 5, -6, 7, -8};
    source->setTrialSectionDeformation(vectorOf(deformation));
    auto copy = std::unique_ptr<zdx::Section>(source->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->getTag(), 5);
    EXPECT_EQ(copy->getClassTag(), 0);
    EXPECT_EQ(copy->getDbTag(), 0);
    EXPECT_EQ(entriesOf(copy->getDeformation()), deformation);
    // Separate Vector objects are required here, unlike the resultant, which sections share.
    EXPECT_NE(&copy->getDeformation(), &source->getDeformation());
    EXPECT_TRUE(sameBits(source->getAreaDensity(), row.areaDensity));
    EXPECT_TRUE(sameBits(copy->getAreaDensity(), row.areaDensity));

    // The copy shares nothing with its source.
    source->setTrialSectionDeformation(vectorOf(ones));
    EXPECT_EQ(entriesOf(copy->getDeformation()), deformation);
    // With the source gone, a copy that still pointed into its storage would be reading released
    // memory.
    source.reset();
    EXPECT_EQ(entriesOf(copy->getDeformation()), deformation);
    zdx::CapturingStream a;
    copy->describe(a, 0);
    // Write 0 is the heading and write 1 the first label, so write 2 is E1, proving that the
    // constants were copied too.
    EXPECT_EQ(a.calls()[2], (StreamCall{"write", {"double", "9"}}));
  }
  EXPECT_EQ(stream.written(), "");
}

// The source is deleted before the first evaluation, so the resultant has to come from the clone's
// own constants and deformation.
TEST_F(SectionOperations, CloneOfTheWorkedExampleEvaluatesTheSame) {
  auto source = makeWorkedExample();
  ASSERT_NE(source, nullptr);
  source->setTrialSectionDeformation(vectorOf(ones));
  auto copy = std::unique_ptr<zdx::Section>(source->clone());
  ASSERT_NE(copy, nullptr);
  source.reset();
  const Vector& s = copy->getResultant();
  EXPECT_TRUE(sameBits(s(0), 36.0));
  EXPECT_TRUE(sameBits(s(1), 54.0));
  EXPECT_TRUE(sameBits(s(2), 3.0));
}

// The section copies the entries and keeps its Vector, so a reference taken earlier stays valid
// and follows later changes, while the caller may reuse or free its argument.
TEST_F(SectionOperations, SetTrialDeformationCopiesIntoTheSectionsOwnVector) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  const Vector* own = &section->getDeformation();
  Vector e = vectorOf({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(section->setTrialSectionDeformation(e), 0);
  EXPECT_EQ(&section->getDeformation(), own);
  EXPECT_NE(section->getDeformation().data, e.data);
  // Changing the argument afterwards must not reach the section, whose first entry stays 1.
  e(0) = 100.0;
  EXPECT_EQ(entriesOf(section->getDeformation()), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The refusal is a return of -1 with one message. The argument of ones differs from the stored 1
// to 8, so a partial write would be noticed.
TEST_F(SectionOperations, TemperatureDeformationIsRefusedAndLeavesTheDeformation) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  section->setTrialSectionDeformation(vectorOf({1, 2, 3, 4, 5, 6, 7, 8}));
  const double temperatures[2] = {20.0, 30.0};
  EXPECT_EQ(section->setTrialSectionDeformationTemperature(vectorOf(ones), temperatures), -1);
  EXPECT_EQ(
      stream.calls(),
      (std::vector<StreamCall>{{"write",
                                {"text",
                                 "SectionForceDeformation::setTrialSectionDeformationTemperature (strain, tData)"
                                 " - should not be called\n"}}}));
  EXPECT_EQ(entriesOf(section->getDeformation()), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Despite its message this operation still answers, with the same shared Vector that getResultant
// returns.
TEST_F(SectionOperations, TemperatureStressWritesItsMessageThenAnswersTheResultant) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  section->setTrialSectionDeformation(vectorOf(ones));
  const double temperatures[2] = {nan, 1.0};
  const Vector& s = section->getTemperatureStress(temperatures);
  EXPECT_EQ(
      stream.calls(),
      (std::vector<StreamCall>{{"write",
                                {"text",
                                 "SectionForceDeformation::getTemperatureStress(double *dataMixed) - should not "
                                 "be called\n"}}}));
  EXPECT_EQ(&s, &section->getResultant());
  const double expected[8] = {36.0, 54.0, 3.0, -0.0, -0.0, -0.0, 0.0, 0.0};
  ASSERT_EQ(s.size, 8);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameBits(s(i), expected[i])) << "entry " << i;
}

// The codes, like the tangent, are one object for all sections, and all eight are 0, which is why
// a recorder's header names every component "Unknown".
TEST_F(SectionOperations, EightComponentsAllCodedZero) {
  auto a = makeWorkedExample();
  auto b = make({"2", "1", "1", "0", "1", "1"});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->getComponentCount(), 8);
  const ID& codes = a->getComponentCodes();
  ASSERT_EQ(codes.size, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(codes(i), 0) << "entry " << i;
  EXPECT_EQ(&b->getComponentCodes(), &codes);
  EXPECT_EQ(b->getComponentCount(), 8);
}

// Each of these operations succeeds without touching the deformation. Even revertToInitial keeps
// the values 1 to 8, so a host that wants zeros has to set them itself.
TEST_F(SectionOperations, CommitAndRevertKeepTheDeformation) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  const std::vector<double> deformation = {1, 2, 3, 4, 5, 6, 7, 8};
  section->setTrialSectionDeformation(vectorOf(deformation));
  EXPECT_EQ(section->commitTrial(), 0);
  EXPECT_EQ(section->revertToCommitted(), 0);
  EXPECT_EQ(section->revertToInitial(), 0);
  section->refresh();
  EXPECT_EQ(entriesOf(section->getDeformation()), deformation);
  EXPECT_EQ(stream.written(), "");
}

// The host and the plug-in are built apart and must agree on where the second base lies within a
// section.
TEST_F(SectionOperations, MovableObjectViewCarriesTheTransferOperations) {
  auto section = makeWorkedExample();
  ASSERT_NE(section, nullptr);
  MovableObject& movable = *section;
  // Converting to the base reference shifts the address; comparing both as char pointers measures
  // that shift in bytes, and the host's declaration must give 16.
  EXPECT_EQ(reinterpret_cast<char*>(&movable) - reinterpret_cast<char*>(section.get()), 16);
  EXPECT_STREQ(movable.getClassTypeName(), "ElasticMembranePlate");
  EXPECT_EQ(movable.getClassTag(), 0);
  EXPECT_EQ(movable.getDbTag(), 0);
}

// A host may hold a section by either base, so deleting through either one must destroy the whole
// object.
TEST_F(SectionOperations, DeletionThroughEitherView) {
  auto first = makeWorkedExample();
  auto second = makeWorkedExample();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto third = std::unique_ptr<zdx::Section>(second->clone());
  ASSERT_NE(third, nullptr);

  // release gives up ownership, as the unique_ptr would otherwise delete the same section a second
  // time.
  TaggedObject* tagged = first.release();
  delete tagged;
  // This pointer lies 16 bytes into the object, so the virtual destructor has to find the real
  // start before the memory is freed.
  MovableObject* movable = second.release();
  delete movable;
  // Repeated for a clone, because it is created inside the plug-in by another path than the
  // command.
  MovableObject* clonedMovable = third.release();
  delete clonedMovable;
  EXPECT_EQ(stream.written(), "");
  // TearDown checks that nothing the sections held keeps the library loaded.
}

}  // namespace
}  // namespace plugintest
