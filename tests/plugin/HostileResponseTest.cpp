// A recorder that asks the plug-in oddly: first words that are no keyword, missing words, response
// ids the section does not know, and value holders made for another quantity.
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "HostileTestSupport.h"

namespace plugintest {
namespace {

using zdx::StreamCall;

class HostileResponses : public RecordedSectionTest {
 protected:
  void SetUp() override {
    RecordedSectionTest::SetUp();
    if (HasFatalFailure()) return;
    section->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0)));
  }
};

const std::vector<double> workedForces = {36.0, 54.0, 3.0, -0.0, -0.0, -0.0, 0.0, 0.0};

::testing::AssertionResult holdsForces(zdx::ResponseView& response) {
  const std::vector<double> values = heldValues(response);
  if (values.size() != workedForces.size()) return ::testing::AssertionFailure() << values.size() << " values";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!sameBits(values[i], workedForces[i])) return ::testing::AssertionFailure() << "value " << i;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(HostileResponses, OddFirstWordsGiveAClosedHeaderAndNoResponseThenKeywordsStillWork) {
  const std::string longWord(1000, 'f');
  const char* odd[] = {"Forces",
                       "FORCES",
                       "force ",
                       " forces",
                       "forces\n",
                       "forcesx",
                       "forc",
                       "",
                       "deformationss",
                       "Deformation",
                       "stiff",
                       "Stiffness",
                       "flexibilityy",
                       "forceanddeformation",
                       "forceAndDeformations",
                       "\xff\xfe",
                       longWord.c_str()};
  for (const char* word : odd) {
    SCOPED_TRACE(word);
    zdx::CapturingStream out;
    EXPECT_EQ(respond({word}, 1, out), nullptr);
    EXPECT_EQ(out.calls(), membraneHeader(0));
  }
  EXPECT_EQ(stream.written(), "") << "an unmatched word writes no message";

  // After every odd word, each keyword still gives its response, and fetching it works.
  const struct {
    const char* word;
    int tags;
  } good[] = {{"deformations", 8},         {"deformation", 8}, {"forces", 8},     {"force", 8},
              {"forceAndDeformation", 16}, {"stiffness", 0},   {"flexibility", 0}};
  for (const auto& row : good) {
    SCOPED_TRACE(row.word);
    zdx::CapturingStream out;
    const auto response = respond({row.word}, 1, out);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(out.calls(), membraneHeader(row.tags));
    EXPECT_EQ(response->fetch(), 0);
    EXPECT_FALSE(heldValues(*response).empty());
  }
}

TEST_F(HostileResponses, MissingWordsMatchNothing) {
  // No word at all, and a null first word: nothing is matched and nothing is read past argv.
  zdx::CapturingStream none;
  EXPECT_EQ(respond({}, 0, none), nullptr);
  EXPECT_EQ(none.calls(), membraneHeader(0));
  zdx::CapturingStream nullWord;
  EXPECT_EQ(respond({nullptr}, 1, nullWord), nullptr);
  EXPECT_EQ(nullWord.calls(), membraneHeader(0));
  // A count of zero does not reach a keyword that argv holds.
  zdx::CapturingStream uncounted;
  EXPECT_EQ(respond({"forces"}, 0, uncounted), nullptr);
  EXPECT_EQ(uncounted.calls(), membraneHeader(0));
}

TEST_F(HostileResponses, OnlyTheFirstWordCounts) {
  zdx::CapturingStream out;
  const auto response = respond({"forces", "stiffness", "garbage", ""}, 4, out);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(out.calls(), membraneHeader(8));
  EXPECT_EQ(response->fetch(), 0);
  EXPECT_TRUE(holdsForces(*response));
}

TEST_F(HostileResponses, UnknownResponseIdsAreRefusedAndLeaveTheValue) {
  zdx::CapturingStream out;
  const auto forces = respond({"forces"}, 1, out);
  ASSERT_NE(forces, nullptr);
  Information& info = zdx::asInformation(forces->information());
  for (const int id : {INT_MIN, -1, 0, 3, 5, 6, 11, 14, 100, INT_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(section->readResponse(id, info), -1);
    EXPECT_TRUE(holdsForces(*forces));
  }
  for (const int id : {INT_MIN, -1, 0, 3, 4, 12, 13, INT_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(section->readResponseSensitivity(id, 1, info), -1);
    EXPECT_TRUE(holdsForces(*forces));
  }
  EXPECT_EQ(stream.written(), "");
}

TEST_F(HostileResponses, ReadersHandedAnotherQuantitysValueHolder) {
  // A value holder made for one quantity, filled for another: the combined record into the eight
  // forces, into a matrix holder with no vector at all; sensitivities into a matrix holder. The
  // holder's vector is made long enough first, so nothing is written past its end.
  zdx::CapturingStream out;
  const auto forces = respond({"forces"}, 1, out);
  const auto stiffness = respond({"stiffness"}, 1, out);
  ASSERT_NE(forces, nullptr);
  ASSERT_NE(stiffness, nullptr);

  Information& forceInfo = zdx::asInformation(forces->information());
  EXPECT_EQ(section->readResponse(4, forceInfo), 0);
  std::vector<double> record = heldValues(*forces);
  ASSERT_EQ(record.size(), 16u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(sameBits(record[i], 1.0)) << i;
    EXPECT_TRUE(sameBits(record[8 + i], workedForces[i])) << 8 + i;
  }

  Information& stiffnessInfo = zdx::asInformation(stiffness->information());
  EXPECT_EQ(section->readResponse(4, stiffnessInfo), 0);
  EXPECT_EQ(section->readResponseSensitivity(1, 1, stiffnessInfo), 0);
  EXPECT_EQ(section->readResponseSensitivity(2, 1, stiffnessInfo), 0);
  // The stiffness holder still prints and flattens its matrix: a vector stored beside it is not
  // its value.
  EXPECT_EQ(stiffness->fetch(), 0);
  const std::vector<double> flat = heldValues(*stiffness);
  ASSERT_EQ(flat.size(), 64u);
  EXPECT_TRUE(sameBits(flat[0], 18.0));
  EXPECT_TRUE(sameBits(flat[9], 36.0));
  EXPECT_EQ(stream.written(), "");
}

// A host that hands a value holder a Vector or Matrix claiming entries but holding no storage: the
// store is refused with a message instead of reading through null, and the holder keeps its value.
TEST_F(HostileResponses, StoresOfValuesWithoutStorageAreRefused) {
  zdx::CapturingStream out;
  const auto forces = respond({"forces"}, 1, out);
  const auto stiffness = respond({"stiffness"}, 1, out);
  ASSERT_NE(forces, nullptr);
  ASSERT_NE(stiffness, nullptr);
  ASSERT_EQ(forces->fetch(), 0);
  ASSERT_EQ(stiffness->fetch(), 0);
  const std::vector<double> heldStiffness = heldValues(*stiffness);

  Vector noEntries(0);
  noEntries.size = 8;
  EXPECT_EQ(forces->information().putVector(noEntries), -1);
  noEntries.size = 0;
  Matrix noElements(0, 0);
  noElements.rows = 8;
  noElements.cols = 8;
  noElements.elementCount = 64;
  EXPECT_EQ(stiffness->information().putMatrix(noElements), -1);
  noElements.rows = noElements.cols = noElements.elementCount = 0;

  EXPECT_EQ(stream.written(),
            "Information::putVector - vector of 8 entries without storage\n"
            "Information::putMatrix - matrix of 64 entries without storage\n");
  EXPECT_TRUE(holdsForces(*forces));
  EXPECT_EQ(heldValues(*stiffness), heldStiffness);
}

TEST_F(HostileResponses, ParameterAndVariableHooksAnswerTheirFixedResultsAndTouchNothing) {
  zdx::CapturingStream out;
  const auto forces = respond({"forces"}, 1, out);
  ASSERT_NE(forces, nullptr);
  EXPECT_EQ(forces->fetch(), 0);
  Information& info = zdx::asInformation(forces->information());
  const char* hookWords[] = {"E1", "extra", nullptr};
  MovableObject& movable = *section;
  for (const int id : {INT_MIN, -1, 0, 1, INT_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(movable.bindParameter(hookWords, id, info), -1);
    EXPECT_EQ(movable.applyParameter(id, info), 0);
    EXPECT_EQ(movable.selectParameter(id), 0);
    EXPECT_EQ(movable.putVariable(hookWords[0], info), -1);
    EXPECT_EQ(movable.fetchVariable(nullptr, info), -1);
    EXPECT_TRUE(sameBits(section->getAreaDensitySensitivity(id), 0.0));
    EXPECT_EQ(section->saveSensitivity(section->getDeformation(), id, id), -1);
  }
  EXPECT_TRUE(holdsForces(*forces));
  EXPECT_EQ(entriesOf(section->getDeformation()), std::vector<double>(8, 1.0));
  EXPECT_EQ(stream.written(), "");
}

TEST_F(HostileResponses, ResponsesFollowADeformationThatChangesSize) {
  zdx::CapturingStream out;
  const auto deformations = respond({"deformations"}, 1, out);
  const auto both = respond({"forceAndDeformation"}, 1, out);
  ASSERT_NE(deformations, nullptr);
  ASSERT_NE(both, nullptr);
  for (const int entries : {3, 0, 100, 8}) {
    SCOPED_TRACE(entries);
    section->setTrialSectionDeformation(vectorOf(std::vector<double>(static_cast<std::size_t>(entries), 2.0)));
    EXPECT_EQ(deformations->fetch(), 0);
    EXPECT_EQ(heldValues(*deformations).size(), static_cast<std::size_t>(entries));
    EXPECT_EQ(both->fetch(), 0);
    const std::vector<double> record = heldValues(*both);
    ASSERT_EQ(record.size(), 16u);
    for (int i = 0; i < 8; ++i)
      EXPECT_TRUE(sameBits(record[static_cast<std::size_t>(i)], i < entries ? 2.0 : 0.0));
    // Printing shows exactly the held values.
    std::ostringstream printed;
    deformations->printTo(printed, 0);
    EXPECT_EQ(printed.str().size(), static_cast<std::size_t>(2 * entries));
  }
}

}  // namespace
}  // namespace plugintest
