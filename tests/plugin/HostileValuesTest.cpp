// A host that hands the plug-in odd values: deformations of other than eight entries, host vectors
// with borrowed storage, and material constants of 0, ±1, ±infinity and NaN.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "HostileTestSupport.h"
#include "host/MemoryChannel.h"

namespace plugintest {
namespace {

using plenarix::fuzz::SectionConstants;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
constexpr const char* solveMessage = "Matrix::Solve - not implemented in dll\n";

class HostileValues : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    passBanner();
  }

  // The worked example (E1 9, E2 18, nu 0.5, G 3, h 1, rho 2) as the formulas see it.
  static SectionConstants workedConstants() { return {1, 9.0, 18.0, 0.5, 3.0, 1.0, 2.0}; }
};

struct DeformationSize {
  int entries;
  double s0, s1, s2;  // with every given entry 1.0
};

TEST_F(HostileValues, DeformationsOfOtherSizesReadMissingEntriesAsZeroAndIgnoreExtraOnes) {
  const DeformationSize rows[] = {
      {0, 0.0, 0.0, 0.0},   {1, 18.0, 18.0, 0.0}, {3, 36.0, 54.0, 3.0},
      {7, 36.0, 54.0, 3.0}, {9, 36.0, 54.0, 3.0}, {100, 36.0, 54.0, 3.0},
  };
  for (const DeformationSize& row : rows) {
    SCOPED_TRACE(row.entries);
    const auto section = make({"1", "9", "18", "0.5", "3", "1", "2"});
    ASSERT_NE(section, nullptr);
    const std::vector<double> strain(static_cast<std::size_t>(row.entries), 1.0);
    EXPECT_EQ(section->setTrialSectionDeformation(vectorOf(strain)), 0);
    EXPECT_EQ(entriesOf(section->getDeformation()), strain);

    const Vector& s = section->getResultant();
    ASSERT_EQ(s.size, 8);
    EXPECT_TRUE(sameBits(s(0), row.s0));
    EXPECT_TRUE(sameBits(s(1), row.s1));
    EXPECT_TRUE(sameBits(s(2), row.s2));
    for (const int i : {3, 4, 5}) EXPECT_TRUE(sameBits(s(i), -0.0)) << i;
    for (const int i : {6, 7}) EXPECT_TRUE(sameBits(s(i), 0.0)) << i;
    expectFormulas(*section, workedConstants(), strain);

    // Recorded responses follow the deformation's own size; the combined record keeps its 16
    // entries, with 0.0 for deformation entries that are missing.
    zdx::CapturingStream header;
    const char* deformationsWord[] = {"deformations"};
    std::unique_ptr<zdx::ResponseView> deformations(
        zdx::asResponseView(section->createResponse(deformationsWord, 1, header)));
    const char* bothWord[] = {"forceAndDeformation"};
    std::unique_ptr<zdx::ResponseView> both(zdx::asResponseView(section->createResponse(bothWord, 1, header)));
    ASSERT_NE(deformations, nullptr);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(deformations->fetch(), 0);
    EXPECT_EQ(heldValues(*deformations), strain);
    EXPECT_EQ(both->fetch(), 0);
    const std::vector<double> record = heldValues(*both);
    ASSERT_EQ(record.size(), 16u);
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(sameBits(record[static_cast<std::size_t>(i)], i < row.entries ? 1.0 : 0.0)) << i;
      EXPECT_TRUE(sameBits(record[static_cast<std::size_t>(8 + i)], s(i))) << 8 + i;
    }

    // A copy carries the deformation as it is; the temperature stress is the resultant.
    std::unique_ptr<zdx::Section> copy(section->clone());
    EXPECT_EQ(entriesOf(copy->getDeformation()), strain);
    EXPECT_EQ(&section->getTemperatureStress(nullptr), &s);
    EXPECT_EQ(stream.written(),
              "SectionForceDeformation::getTemperatureStress(double *dataMixed) - should not be called\n");
    stream.clear();
    deformations.reset();
    both.reset();
  }
}

TEST_F(HostileValues, HostVectorsWithoutStorageOrWithBorrowedStorage) {
  const auto section = make({"1", "9", "18", "0.5", "3", "1", "2"});
  ASSERT_NE(section, nullptr);

  // A host vector of negative size and no storage: no entries at all.
  Vector none(0);
  none.size = -1;
  EXPECT_EQ(section->setTrialSectionDeformation(none), 0);
  EXPECT_LE(section->getDeformation().size, 0);
  expectFormulas(*section, workedConstants(), {});

  // Storage the host lends: copied, never kept or freed by the section.
  double lent[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  Vector borrowed(0);
  borrowed.size = 8;
  borrowed.data = lent;
  borrowed.borrowed = 1;
  EXPECT_EQ(section->setTrialSectionDeformation(borrowed), 0);
  EXPECT_NE(section->getDeformation().data, lent);
  lent[0] = 1000.0;
  EXPECT_TRUE(sameBits(section->getResultant()(0), 36.0)) << "the section holds its own copy";
  borrowed.size = 0;
  borrowed.data = nullptr;
  EXPECT_EQ(stream.written(), "");
}

// A deformation that claims entries without storage (eight, the usual count, or another) is
// refused with a message instead of read through null; the section keeps its deformation.
TEST_F(HostileValues, DeformationWithoutStorageIsRefused) {
  const auto section = make({"1", "9", "18", "0.5", "3", "1", "2"});
  ASSERT_NE(section, nullptr);
  stream.clear();
  ASSERT_EQ(section->setTrialSectionDeformation(vectorOf({1, 1, 1, 1, 1, 1, 1, 1})), 0);
  for (const int size : {8, 3, 9}) {
    SCOPED_TRACE(size);
    stream.clear();
    Vector claimed(0);
    claimed.size = size;
    EXPECT_EQ(section->setTrialSectionDeformation(claimed), -1);
    claimed.size = 0;
    EXPECT_EQ(stream.written(), "ElasticMembranePlateSection::setTrialSectionDeformation - deformation of " +
                                    std::to_string(size) + " entries without storage\n");
    EXPECT_EQ(entriesOf(section->getDeformation()), std::vector<double>(8, 1.0));
  }
}

// The worked example with one word replaced by a special value.
struct SpecialConstant {
  int position;  // 1 E1, 2 E2, 3 nu, 4 G, 5 h, 6 rho
  const char* word;
  double value;
};

TEST_F(HostileValues, SpecialConstantsGiveTheFormulasResultsWithoutAMessage) {
  std::vector<SpecialConstant> rows;
  const std::pair<const char*, double> specials[] = {{"0", 0.0},   {"-0", -0.0},   {"1", 1.0},  {"-1", -1.0},
                                                     {"inf", inf}, {"-inf", -inf}, {"nan", nan}};
  for (int position = 1; position <= 6; ++position) {
    for (const auto& [word, value] : specials) rows.push_back({position, word, value});
  }
  const std::vector<double> strain = {1.0, -1.0, 0.5, 2.0, -2.0, 1.0, -1.0, 1.0};
  for (const SpecialConstant& row : rows) {
    SCOPED_TRACE(std::to_string(row.position) + " = " + row.word);
    std::vector<std::string> commandWords = {"1", "9", "18", "0.5", "3", "1", "2"};
    commandWords[static_cast<std::size_t>(row.position)] = row.word;
    double values[6] = {9.0, 18.0, 0.5, 3.0, 1.0, 2.0};
    values[row.position - 1] = row.value;
    const SectionConstants k{1, values[0], values[1], values[2], values[3], values[4], values[4] * values[5]};

    const auto section = make(commandWords);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(sameBits(section->getAreaDensity(), k.rhoH));
    section->setTrialSectionDeformation(vectorOf(strain));
    expectFormulas(*section, k, strain);

    zdx::CapturingStream description;
    section->describe(description, 0);
    std::string expected = "Plenarix: \n ";
    const std::pair<const char*, double> lines[] = {
        {"  Young's Modulus E1 = ", k.E1}, {"  Young's Modulus E2 = ", k.E2}, {"  Poisson's Ratio nu = ", k.nu},
        {"  Shear Modulus = ", k.G},       {"  Thickness h = ", k.h},         {"  Density rho = ", k.rhoH / k.h}};
    for (const auto& [label, value] : lines) expected += label + zdx::formatDouble(value) + "\n";
    EXPECT_EQ(description.written(), expected);

    // The flexibility is a copy of the tangent whatever it holds; the flexibility sensitivity is
    // −(F·0·F): −0.0 where F is finite along the way, NaN where it is not.
    const std::vector<double> tangent = matrixEntriesOf(section->getSectionTangent());
    EXPECT_EQ(matrixEntriesOf(section->getSectionFlexibility()).size(), 64u);
    const std::vector<double> flexibility = matrixEntriesOf(section->getSectionFlexibility());
    for (std::size_t n = 0; n < 64; ++n) EXPECT_TRUE(sameBits(flexibility[n], tangent[n])) << n;
    const std::vector<double> sensitivity = matrixEntriesOf(section->getSectionFlexibilitySensitivity(1));
    ASSERT_EQ(sensitivity.size(), 64u);
    bool finite = true;
    for (const double t : tangent) finite = finite && std::isfinite(t);
    for (std::size_t n = 0; n < 64; ++n) {
      if (finite)
        EXPECT_TRUE(sameBits(sensitivity[n], -0.0)) << n;
      else
        EXPECT_TRUE(std::isnan(sensitivity[n]) || sameBits(sensitivity[n], -0.0)) << n;
    }
    EXPECT_EQ(stream.written(), std::string(solveMessage) + solveMessage + solveMessage);
    stream.clear();

    // The constants travel bit for bit, whatever they are.
    zdx::MemoryChannel channel;
    EXPECT_EQ(section->sendSelf(4, channel), 0);
    const auto received = make({"2", "1", "1", "0", "1", "1"});
    ASSERT_NE(received, nullptr);
    ObjectBroker broker;
    EXPECT_EQ(received->recvSelf(4, channel, broker), 0);
    EXPECT_TRUE(sameBits(received->getAreaDensity(), k.rhoH));
    received->setTrialSectionDeformation(vectorOf(strain));
    expectFormulas(*received, k, strain);
    EXPECT_EQ(stream.written(), "");
  }
}

TEST_F(HostileValues, DegenerateConstantsNamedByTheSection) {
  // nu = 1: the bending factor is infinite. The bending resultants are NaN, the shear ones zero,
  // the coupling pair −infinity, and the bending and shear diagonal still +0.0.
  const auto plate = make({"1", "9", "18", "1", "3", "1"});
  ASSERT_NE(plate, nullptr);
  plate->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0)));
  const Vector& s = plate->getResultant();
  for (const int i : {3, 4, 5}) EXPECT_TRUE(std::isnan(s(i))) << i;
  for (const int i : {6, 7}) EXPECT_TRUE(sameBits(s(i), 0.0)) << i;
  const Matrix& K = plate->getSectionTangent();
  EXPECT_TRUE(sameBits(K(3, 4), -inf));
  EXPECT_TRUE(sameBits(K(4, 3), -inf));
  for (int i = 3; i < 8; ++i) EXPECT_TRUE(sameBits(K(i, i), 0.0)) << i;

  // nu = 0: the coupling pair is −0.0.
  const auto uncoupled = make({"1", "9", "18", "0", "3", "1"});
  ASSERT_NE(uncoupled, nullptr);
  const Matrix& K0 = uncoupled->getSectionTangent();
  EXPECT_TRUE(sameBits(K0(3, 4), -0.0));
  EXPECT_TRUE(sameBits(K0(4, 3), -0.0));

  // h = 0: the density of the description is 0 / 0.
  const auto flat = make({"1", "9", "18", "0.5", "3", "0", "2"});
  ASSERT_NE(flat, nullptr);
  EXPECT_TRUE(sameBits(flat->getAreaDensity(), 0.0));
  zdx::CapturingStream description;
  flat->describe(description, 0);
  const std::string text = description.written();
  EXPECT_TRUE(text.ends_with("  Density rho = nan\n") || text.ends_with("  Density rho = -nan\n")) << text;

  // E1 = 0: the modulus ratio is infinite and the membrane resultants are not numbers.
  const auto soft = make({"1", "0", "18", "0.5", "3", "1"});
  ASSERT_NE(soft, nullptr);
  soft->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0)));
  EXPECT_TRUE(std::isnan(soft->getResultant()(0)));
  EXPECT_EQ(stream.written(), "") << "no constant is tested, and nothing is reported";
}

TEST_F(HostileValues, DeformationEntriesThatAreNotFinite) {
  const auto section = make({"1", "9", "18", "0.5", "3", "1"});
  ASSERT_NE(section, nullptr);
  const std::vector<double> rows[] = {
      {0, 0, 0, inf, 0, 0, 0, 0},      {0, 0, 0, nan, 0, 0, 0, 0},         {0, 0, 0, 0, 0, -inf, -1, 0},
      {inf, -inf, nan, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, -1e308, 1e-320},
  };
  for (const auto& strain : rows) {
    SCOPED_TRACE(zdx::formatDouble(strain[0]) + " " + zdx::formatDouble(strain[3]));
    section->setTrialSectionDeformation(vectorOf(strain));
    expectFormulas(*section, workedConstants(), strain);
  }
  // An infinite or NaN e3 makes s3 and s4 NaN; a negative e6 gives s6 = −0.0.
  section->setTrialSectionDeformation(vectorOf({0, 0, 0, inf, 0, 0, -1, 0}));
  EXPECT_TRUE(std::isnan(section->getResultant()(3)));
  EXPECT_TRUE(std::isnan(section->getResultant()(4)));
  EXPECT_TRUE(sameBits(section->getResultant()(6), -0.0));
}

// The tangent is handed out read-only. A host that writes into it anyway through a cast owns what
// it wrote: an evaluation rewrites the five pairs of entries that hold the seven set entries and
// leaves every other entry alone, since nothing in the library ever makes those anything but +0.0.
TEST_F(HostileValues, WritingIntoTheReadOnlyTangentChangesOnlyWhatTheHostWrote) {
  const auto section = make({"1", "9", "18", "0.5", "3", "1"});
  ASSERT_NE(section, nullptr);
  Matrix& K = const_cast<Matrix&>(section->getSectionTangent());
  K(0, 0) = 99.0;  // a set entry
  K(3, 2) = 99.0;  // the other half of the pair holding K(2,2)
  K(7, 7) = 99.0;  // on no pair the section writes
  const Matrix& again = section->getSectionTangent();
  EXPECT_EQ(&again, &K);
  EXPECT_EQ(again(0, 0), 18.0);
  EXPECT_TRUE(sameBits(again(3, 2), 0.0));
  EXPECT_EQ(again(7, 7), 99.0);
}

}  // namespace
}  // namespace plugintest
