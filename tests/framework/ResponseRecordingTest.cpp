/*
 * Checks how a section turns a response keyword into header calls on a stream plus a Response
 * object, and how that object later refreshes its value from the section. createResponse writes
 * the header into the fixture's CapturingStream and returns an object the caller owns. Its fetch
 * and fetchSensitivity then reach the section's readResponse and readResponseSensitivity, which
 * fill an Information chosen by a numeric ID. Some tests use a membrane section with round
 * stiffness numbers that can be worked by hand, others a TestSection that logs the calls it gets.
 * Tests that check the header more than once clear the stream in between, because it keeps
 * collecting calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/Information.h"
#include "framework/MaterialResponse.h"
#include "framework/Response.h"
#include "host/testing/CapturingStream.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"
#include "section/Plenarix.h"

namespace {

using framework_test::bits;
using framework_test::entries;
using framework_test::entryBits;
using framework_test::makeMatrix;
using framework_test::makeVector;
using framework_test::notImplemented;
using framework_test::TestSection;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Call = zdx::StreamCall;

// E1 9, E2 18, nu 0.5, G 3, h 1: the membrane factor is 18 and the bending coupling -0.5.
Plenarix membrane(int tag = 7) { return Plenarix(tag, 9.0, 18.0, 0.5, 3.0, 1.0, 2.0); }

// Builds the calls expected for one header: the opening tag, the two attributes, one valueTag per
// name in the given order, and the closing tag. With no names it yields four calls, which is also
// the header expected when no keyword matches.
std::vector<Call> header(const char* type, int tag, const std::vector<std::string>& names) {
  std::vector<Call> calls = {
      {"openTag", {"SectionOutput"}},
      {"addAttribute", {"text", "secType", type}},
      {"addAttribute", {"int", "secTag", std::to_string(tag)}},
  };
  for (const std::string& name : names) calls.push_back({"valueTag", {"ResponseType", name}});
  calls.push_back({"closeTag", {}});
  return calls;
}

// The count must not be negative, because the cast to size_t would turn it into a huge length.
// Zero gives an empty list, as the stiffness and flexibility rows need.
std::vector<std::string> repeated(const char* name, int count) {
  return std::vector<std::string>(static_cast<std::size_t>(count), name);
}

class ResponseRecordingTest : public framework_test::MessageCapture {
 protected:
  // createResponse with one word.
  std::unique_ptr<Response> create(SectionForceDeformation& section, const char* word) {
    // The list has exactly one element, so the count passed with it must stay 1. The returned raw
    // pointer goes straight into a unique_ptr, which also holds null when no keyword matches.
    const char* argv[] = {word};
    return std::unique_ptr<Response>(section.createResponse(argv, 1, output));
  }

  // Shared by all create calls of one test, so a header check after a second call needs
  // output.clear() first.
  zdx::CapturingStream output;
};

// The membrane's component codes have no names of their own, so each component is tagged
// "Unknown". One set of 8 tags is expected for deformations or forces and two sets, 16, for both
// together. The matrix responses write no component tags but still return an object.
TEST_F(ResponseRecordingTest, MembraneHeadersNameEveryComponentUnknown) {
  struct Row {
    const char* keyword;
    int tags;
  };
  const Row rows[] = {
      {"deformations", 8},         {"deformation", 8}, {"forces", 8},      {"force", 8},
      {"forceAndDeformation", 16}, {"stiffness", 0},   {"flexibility", 0},
  };
  Plenarix section = membrane(7);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyword);
    output.clear();
    const std::unique_ptr<Response> response = create(section, row.keyword);
    EXPECT_NE(response, nullptr);
    EXPECT_EQ(output.calls(), header("ElasticMembranePlate", 7, repeated("Unknown", row.tags)));
  }
}

TEST_F(ResponseRecordingTest, ComponentNamesFollowTheComponentCodes) {
  // Eight components leave room for the six named codes plus one value on either side of them, 0
  // and 7, which must both fall back to "Unknown".
  TestSection section(8, 21);
  const int codes[] = {1, 2, 3, 4, 5, 6, 0, 7};
  for (int i = 0; i < 8; ++i) section.codes(i) = codes[i];
  // Names are listed in the order of codes[], so entry i belongs to codes[i]: code 1 gives kappaZ
  // here and Mz in the force list, code 2 gives eps and P.
  const std::vector<std::string> deformations = {"kappaZ", "eps",   "gammaY",  "kappaY",
                                                 "gammaZ", "theta", "Unknown", "Unknown"};
  const std::vector<std::string> forces = {"Mz", "P", "Vy", "My", "Vz", "T", "Unknown", "Unknown"};
  std::vector<std::string> both = deformations;
  // The combined response names all deformations first and then all forces, the same order in
  // which its 16 values are stored.
  both.insert(both.end(), forces.begin(), forces.end());

  struct Row {
    const char* keyword;
    // A reference, so the three name lists must be named locals that outlive the rows.
    const std::vector<std::string>& names;
  };
  const Row rows[] = {{"deformation", deformations}, {"force", forces}, {"forceAndDeformation", both}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyword);
    output.clear();
    // The returned response is dropped at once; its header calls stay recorded in output.
    create(section, row.keyword);
    EXPECT_EQ(output.calls(), header("TestSection", 21, row.names));
  }
}

// Only the whole word, with its exact letter case, matches; anything else gives a header with
// its two attributes only, closed, and no response.
TEST_F(ResponseRecordingTest, OtherWordsMatchNothing) {
  // Covers wrong case, a missing first letter, extra characters or blanks at either end, the empty
  // word, a cut-off word and two keywords joined by a tab. A comparison by prefix or without
  // regard to case would fail on some of these.
  const char* const words[] = {"Forces",
                               "FORCES",
                               "Force",
                               "forcesx",
                               "orces",
                               "forces ",
                               " forces",
                               "",
                               "Stiffness",
                               "flexibilities",
                               "deform",
                               "forceanddeformation",
                               "ForceAndDeformation",
                               "forceAndDeformations",
                               "strain",
                               "forces\tstiffness"};
  Plenarix section = membrane(4);
  for (const char* word : words) {
    SCOPED_TRACE(word);
    output.clear();
    EXPECT_EQ(create(section, word), nullptr);
    EXPECT_EQ(output.calls(), header("ElasticMembranePlate", 4, {}));
  }
  // An unmatched word is reported by the null result alone, with no error message.
  EXPECT_EQ(messages(), "");
}

TEST_F(ResponseRecordingTest, NoWordAtAllMatchesNothing) {
  Plenarix section = membrane(4);
  const char* forces[] = {"forces"};
  // The valid second word must not be picked up when the first is null.
  const char* nullWord[] = {nullptr, "forces"};
  struct Row {
    const char* name;
    const char** argv;
    int argc;
  };
  // The count and the list pointer have to be checked before the first word is read: the first two
  // rows offer a matching word that the count rules out, and the third has a count of 1 with no
  // list behind it. The header is still written and closed in each case.
  const Row rows[] = {
      {"no words", forces, 0},
      {"negative count", forces, -1},
      {"null list", nullptr, 1},
      {"null first word", nullWord, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    output.clear();
    EXPECT_EQ(section.createResponse(row.argv, row.argc, output), nullptr);
    EXPECT_EQ(output.calls(), header("ElasticMembranePlate", 4, {}));
  }
}

TEST_F(ResponseRecordingTest, OnlyTheFirstWordCounts) {
  Plenarix section = membrane(7);
  const char* forcesFirst[] = {"forces", "stiffness", "extra"};
  const std::unique_ptr<Response> forces(section.createResponse(forcesFirst, 3, output));
  ASSERT_NE(forces, nullptr);
  EXPECT_EQ(output.calls(), header("ElasticMembranePlate", 7, repeated("Unknown", 8)));
  // A value type of 4 goes with a held Vector; a held Matrix has 5, as the stiffness response
  // shows further down.
  EXPECT_EQ(forces->information().valueType, 4);

  output.clear();
  const char* junkFirst[] = {"junk", "forces"};
  EXPECT_EQ(section.createResponse(junkFirst, 2, output), nullptr);
  EXPECT_EQ(output.calls(), header("ElasticMembranePlate", 7, {}));
}

// Pins the order of the section queries. Codes, count and type name are asked whatever the
// keyword, even for one that matches nothing, and the query for the initial value comes last. The
// combined response asks the count a second time instead of reading values, since it starts as
// zeros of twice that length.
TEST_F(ResponseRecordingTest, AsksCodesThenOrderBeforeTheHeader) {
  struct Row {
    const char* keyword;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"forces", {"getComponentCodes", "getComponentCount", "getClassTypeName", "getResultant"}},
      {"deformations", {"getComponentCodes", "getComponentCount", "getClassTypeName", "getDeformation"}},
      {"forceAndDeformation", {"getComponentCodes", "getComponentCount", "getClassTypeName", "getComponentCount"}},
      {"stiffness", {"getComponentCodes", "getComponentCount", "getClassTypeName", "getSectionTangent"}},
      {"flexibility",
       {"getComponentCodes", "getComponentCount", "getClassTypeName", "getSectionFlexibility", "getComponentCount",
        "getSectionTangent"}},
      {"nothing", {"getComponentCodes", "getComponentCount", "getClassTypeName"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyword);
    // A new section for each row keeps the log to the calls of a single createResponse.
    TestSection section(2);
    create(section, row.keyword);
    EXPECT_EQ(section.log, row.calls);
  }
}

// The initial value is a copy of the section's current object, of its size.
TEST_F(ResponseRecordingTest, ResponsesStartFromCopiesOfTheCurrentValues) {
  Plenarix section = membrane();
  // Set before the responses are created, so that a copied deformation differs from a zero-filled
  // one.
  section.setTrialSectionDeformation(makeVector({1, 2, 3, 4, 5, 6, 7, 8}));

  const std::unique_ptr<Response> deformations = create(section, "deformations");
  const Vector* held = deformations->information().vectorValue;
  ASSERT_NE(held, nullptr);
  // A different address shows that the response holds its own Vector and does not alias the
  // section's.
  EXPECT_NE(held, &section.getDeformation());
  EXPECT_THAT(entries(*held), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));

  const std::unique_ptr<Response> forces = create(section, "forces");
  held = forces->information().vectorValue;
  ASSERT_NE(held, nullptr);
  const Vector resultant(section.getResultant());
  EXPECT_NE(held, &section.getResultant());
  // Bit patterns are compared because == treats -0.0 and 0.0 as equal, and the resultant contains
  // both.
  EXPECT_EQ(entryBits(*held), entryBits(resultant));

  const std::unique_ptr<Response> both = create(section, "forceAndDeformation");
  held = both->information().vectorValue;
  ASSERT_NE(held, nullptr);
  // The exception to copying: the combined response starts as 16 positive zeros, although the
  // deformation is already set, and gets its values from fetch.
  EXPECT_EQ(entryBits(*held), std::vector<std::uint64_t>(16, bits(0.0)));

  const std::unique_ptr<Response> stiffness = create(section, "stiffness");
  const Matrix* matrix = stiffness->information().matrixValue;
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(stiffness->information().valueType, 5);
  EXPECT_NE(matrix, &section.getSectionTangent());
  EXPECT_EQ(entryBits(*matrix), entryBits(section.getSectionTangent()));
  EXPECT_EQ(messages(), "");
}

// The flexibility query answers with the tangent and reports one "not implemented" line each time
// it is made. Creating the response is the first query and the two fetches are the second and
// third, hence three lines at the end.
TEST_F(ResponseRecordingTest, FlexibilityResponseHoldsTheTangentWithOneLinePerQuery) {
  Plenarix section = membrane();
  const Matrix tangent(section.getSectionTangent());
  const std::unique_ptr<Response> flexibility = create(section, "flexibility");
  ASSERT_NE(flexibility, nullptr);
  const Matrix* held = flexibility->information().matrixValue;
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->rows, 8);
  EXPECT_EQ(held->cols, 8);
  EXPECT_EQ(entryBits(*held), entryBits(tangent));
  // Exactly one line so far, from the query for the initial value.
  EXPECT_EQ(messages(), notImplemented);

  EXPECT_EQ(flexibility->fetch(), 0);
  EXPECT_EQ(flexibility->fetch(), 0);
  EXPECT_EQ(entryBits(*flexibility->information().matrixValue), entryBits(tangent));
  EXPECT_EQ(occurrences(notImplemented), 3);
}

TEST_F(ResponseRecordingTest, ForcesFetchFollowsTheDeformation) {
  Plenarix section = membrane();
  const std::unique_ptr<Response> forces = create(section, "forces");
  // Set after the response was created, so the expected forces can appear only if fetch asks the
  // section again.
  section.setTrialSectionDeformation(makeVector({1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(forces->fetch(), 0);

  Vector* const held = forces->information().vectorValue;
  ASSERT_NE(held, nullptr);
  // With all deformations 1, the first two entries are 18 + 18 = 36 and 18 + 36 = 54, and the
  // third is 3 · 1. The remaining five are zeros whose signs are checked too.
  EXPECT_EQ(entryBits(*held), entryBits(makeVector({36, 54, 3, -0.0, -0.0, -0.0, 0.0, 0.0})));

  std::ostringstream printed;
  forces->printTo(printed, 0);
  // A Vector prints on one line with a blank after each entry, the last included, and no line
  // break. Negative zeros appear as "-0". The host stream must receive the same text.
  EXPECT_EQ(printed.str(), "36 54 3 -0 -0 -0 0 0 ");
  zdx::CapturingStream host;
  forces->printTo(host, 0);
  EXPECT_EQ(host.written(), "36 54 3 -0 -0 -0 0 0 ");
  // For a held Vector, asVector returns that very object and not a copy.
  EXPECT_EQ(forces->information().asVector(), held);
}

TEST_F(ResponseRecordingTest, ForceAndDeformationFetchHoldsSixteenValues) {
  Plenarix section = membrane();
  const std::unique_ptr<Response> both = create(section, "forceAndDeformation");
  const Vector deformation = makeVector({1, 2, 0.5, 1, 1, 1, 1, -1});
  section.setTrialSectionDeformation(deformation);
  // Taken before fetch, to show below that the values are written into the same Vector and that
  // pointers to it stay valid.
  Vector* const held = both->information().vectorValue;

  EXPECT_EQ(both->fetch(), 0);
  EXPECT_EQ(both->information().vectorValue, held);
  ASSERT_EQ(held->size, 16);
  // s0 = 18·2 + 1·18, s1 = 36·2 + 18·1, s2 = 3·0.5; bending and shear are signed zeros.
  const Vector expected = makeVector({1, 2, 0.5, 1, 1, 1, 1, -1, 54, 90, 1.5, -0.0, -0.0, -0.0, 0.0, -0.0});
  EXPECT_EQ(entryBits(*held), entryBits(expected));
}

TEST_F(ResponseRecordingTest, ForceAndDeformationOfAShortDeformationReadsNothingPastIt) {
  Plenarix section = membrane();
  const std::unique_ptr<Response> both = create(section, "forceAndDeformation");
  // Only three of eight deformations are given. The missing five must come out as 0 in the first
  // half, and the forces must be computed as if they were zero: 18·1 + 18·2 = 54, 18·1 + 36·2 = 90
  // and 3·0.5 = 1.5.
  section.setTrialSectionDeformation(makeVector({1, 2, 0.5}));

  EXPECT_EQ(both->fetch(), 0);
  const Vector& held = *both->information().vectorValue;
  ASSERT_EQ(held.size, 16);
  const Vector expected = makeVector({1, 2, 0.5, 0, 0, 0, 0, 0, 54, 90, 1.5, -0.0, -0.0, -0.0, 0.0, 0.0});
  EXPECT_EQ(entryBits(held), entryBits(expected));
}

TEST_F(ResponseRecordingTest, StiffnessPrintsRowByRowAndFlattensInRowOrder) {
  TestSection section(2);
  section.tangent = makeMatrix({{1, 2}, {3, 4}});
  const std::unique_ptr<Response> stiffness = create(section, "stiffness");
  // Replaced after creation, so the printed 5 to 8 prove that fetch replaced the initial 1 to 4.
  section.tangent = makeMatrix({{5, 6}, {7, 8}});
  EXPECT_EQ(stiffness->fetch(), 0);

  std::ostringstream printed;
  stiffness->printTo(printed, 0);
  // Each row ends with a blank and a line break, unlike the single unbroken line of a Vector.
  EXPECT_EQ(printed.str(), "5 6 \n7 8 \n");
  const Vector* flat = stiffness->information().asVector();
  ASSERT_NE(flat, nullptr);
  EXPECT_THAT(entries(*flat), ElementsAre(5, 6, 7, 8));
}

TEST_F(ResponseRecordingTest, MembraneStiffnessPrint) {
  Plenarix section = membrane();
  const std::unique_ptr<Response> stiffness = create(section, "stiffness");
  EXPECT_EQ(stiffness->fetch(), 0);
  std::ostringstream printed;
  stiffness->printTo(printed, 0);
  EXPECT_EQ(printed.str(),
            "18 18 0 0 0 0 0 0 \n"
            "18 36 0 0 0 0 0 0 \n"
            "0 0 3 0 0 0 0 0 \n"
            "0 0 0 0 -0.5 0 0 0 \n"
            "0 0 0 -0.5 0 0 0 0 \n"
            "0 0 0 0 0 0 0 0 \n"
            "0 0 0 0 0 0 0 0 \n"
            "0 0 0 0 0 0 0 0 \n");
  const Vector* flat = stiffness->information().asVector();
  ASSERT_NE(flat, nullptr);
  ASSERT_EQ(flat->size, 64);
  // The flat index is row · 8 + column, so 1 is row 0, column 1, and 9 is the diagonal of row 1.
  // The last two checks read the symmetric bending pair at (3, 4) and (4, 3), flat positions 28
  // and 35.
  EXPECT_EQ((*flat)(1), 18.0);
  EXPECT_EQ((*flat)(9), 36.0);
  EXPECT_EQ((*flat)(3 * 8 + 4), -0.5);
  EXPECT_EQ((*flat)(4 * 8 + 3), -0.5);
}

// With the sensitivity defaults the sensitivities of deformations and forces are zeros; the
// other responses have none.
TEST_F(ResponseRecordingTest, FetchSensitivityByResponse) {
  struct Row {
    const char* keyword;
    int status;
  };
  const Row rows[] = {
      {"deformations", 0}, {"forces", 0}, {"forceAndDeformation", -1}, {"stiffness", -1}, {"flexibility", -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyword);
    Plenarix section = membrane();
    // Nonzero values make the expected zeros of a successful sensitivity fetch distinguishable
    // from a Vector that was left alone.
    section.setTrialSectionDeformation(makeVector({1, 2, 3, 4, 5, 6, 7, 8}));
    const std::unique_ptr<Response> response = create(section, row.keyword);
    const Information& info = response->information();
    Vector* const vector = info.vectorValue;
    const std::vector<std::uint64_t> vectorBefore = vector != nullptr ? entryBits(*vector)
                                                                      : std::vector<std::uint64_t>();
    const std::vector<std::uint64_t> matrixBefore = info.matrixValue != nullptr ? entryBits(*info.matrixValue)
                                                                                : std::vector<std::uint64_t>();
    // Creating the flexibility response has already reported a line; dropping it lets the check
    // below speak for fetchSensitivity alone.
    errors.clear();

    EXPECT_EQ(response->fetchSensitivity(3), row.status);
    // Success or failure, the held Vector is not replaced: a success overwrites its entries and a
    // failure leaves them bit for bit.
    EXPECT_EQ(info.vectorValue, vector);
    if (row.status == 0) {
      EXPECT_EQ(entryBits(*vector), std::vector<std::uint64_t>(8, bits(0.0)));
    } else {
      if (vector != nullptr) {
        EXPECT_EQ(entryBits(*vector), vectorBefore);
      }
      if (info.matrixValue != nullptr) {
        EXPECT_EQ(entryBits(*info.matrixValue), matrixBefore);
      }
      EXPECT_EQ(messages(), "");
    }
  }
}

TEST_F(ResponseRecordingTest, UnknownIdsLeaveTheInformationUntouched) {
  Plenarix section = membrane();
  Information info(makeVector({0.5, 2}));
  // The integer and double are set next to the Vector so that a reader touching any of these
  // fields would show up below.
  info.putInt(9);
  info.putDouble(1.5);
  Vector* const held = info.vectorValue;
  double* const storage = held->data;
  // The IDs with a value reader are 1, 2, 4, 12 and 13; this list holds gaps between them, zero
  // and negative numbers.
  for (const int id : {0, 3, 5, 6, 7, 8, 9, 10, 11, 14, -1, -4}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(section.readResponse(id, info), -1);
    EXPECT_EQ(section.readResponseSensitivity(id, 0, info), -1);
  }
  // These IDs can be read as values but have no sensitivity, so the sensitivity reader must refuse
  // them like unknown ones.
  for (const int id : {4, 12, 13}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(section.readResponseSensitivity(id, 0, info), -1);
  }
  EXPECT_EQ(info.vectorValue, held);
  EXPECT_EQ(held->data, storage);
  EXPECT_THAT(entries(*held), ElementsAre(0.5, 2));
  EXPECT_EQ(info.intValue, 9);
  EXPECT_EQ(info.doubleValue, 1.5);
  EXPECT_EQ(info.matrixValue, nullptr);
  EXPECT_EQ(info.idValue, nullptr);
  EXPECT_EQ(messages(), "");
}

TEST_F(ResponseRecordingTest, ReadersAskTheSectionInTheFixedOrder) {
  struct Row {
    const char* name;
    bool sensitivity;
    int id;
    std::vector<std::string> calls;
  };
  // The IDs are those behind the keywords: 1 deformations, 2 forces, 4 both, 12 stiffness, 13
  // flexibility. For the force sensitivity, the tangent and the deformation sensitivity are asked
  // before the section's own resultant sensitivity.
  const Row rows[] = {
      {"deformations", false, 1, {"getDeformation"}},
      {"forces", false, 2, {"getResultant"}},
      {"forceAndDeformation", false, 4, {"getDeformation", "getResultant", "getComponentCount"}},
      {"stiffness", false, 12, {"getSectionTangent"}},
      {"flexibility", false, 13, {"getSectionFlexibility", "getComponentCount", "getSectionTangent"}},
      {"deformation sensitivity", true, 1, {"getDeformationSensitivity", "getComponentCount"}},
      {"force sensitivity",
       true,
       2,
       {"getSectionTangent", "getDeformationSensitivity", "getComponentCount", "getResultantSensitivity"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestSection section(2);
    // Of the length each reader expects: 2 × order for id 4, order otherwise.
    Information info(Vector(row.id == 4 ? 4 : 2));
    const int status = row.sensitivity ? section.readResponseSensitivity(row.id, 0, info)
                                       : section.readResponse(row.id, info);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(section.log, row.calls);
  }
}

// The readers that fill the Information's own Vector in place make it long enough first.
TEST_F(ResponseRecordingTest, InPlaceReadersMakeTheVectorLongEnough) {
  struct Row {
    const char* name;
    bool sensitivity;
    int id;
    int heldLength;  // -1: no Vector held
    int expectedLength;
  };
  // The two kinds of reader treat a longer Vector differently. The combined reader keeps it, so 20
  // stays 20 and just the first 16 entries are written; the force sensitivity brings 12 down to 8.
  const Row rows[] = {
      {"both, none held", false, 4, -1, 16},
      {"both, shorter", false, 4, 3, 16},
      {"both, empty", false, 4, 0, 16},
      {"both, longer", false, 4, 20, 20},
      {"deformation sensitivity, none held", true, 1, -1, 8},
      {"deformation sensitivity, shorter", true, 1, 2, 8},
      {"force sensitivity, none held", true, 2, -1, 8},
      {"force sensitivity, shorter", true, 2, 5, 8},
      {"force sensitivity, longer", true, 2, 12, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Plenarix section = membrane();
    section.setTrialSectionDeformation(makeVector({1, 1, 1, 1, 1, 1, 1, 1}));
    // An Information built from a Matrix holds no Vector, which gives the "none held" rows their
    // start.
    Information info = row.heldLength < 0 ? Information(Matrix(1, 1)) : Information(Vector(row.heldLength));
    // The marker 7 shows which entries the reader wrote and which it left.
    if (row.heldLength > 0) {
      for (int i = 0; i < row.heldLength; ++i) (*info.vectorValue)(i) = 7.0;
    }
    const int status = row.sensitivity ? section.readResponseSensitivity(row.id, 0, info)
                                       : section.readResponse(row.id, info);
    EXPECT_EQ(status, 0);
    ASSERT_NE(info.vectorValue, nullptr);
    const Vector& v = *info.vectorValue;
    ASSERT_EQ(v.size, row.expectedLength);
    if (row.id == 4) {
      for (int i = 0; i < 8; ++i) EXPECT_EQ(v(i), 1.0);
      // Forces start at index 8, behind the eight deformations: 18 + 18 = 36, then 18 + 36 = 54.
      EXPECT_EQ(v(8), 36.0);
      EXPECT_EQ(v(9), 54.0);
      // Runs just for the row of length 20, where entries 16 to 19 must keep the marker.
      for (int i = 16; i < v.size; ++i) EXPECT_EQ(v(i), 7.0);
    } else {
      EXPECT_EQ(entryBits(v), std::vector<std::uint64_t>(8, bits(0.0)));
    }
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(ResponseRecordingTest, InPlaceReaderFailsWhenTheVectorCannotBeHad) {
  Plenarix section = membrane();
  Information info(Matrix(1, 1));
  // Planned after the section and the Information are built, so that the failure meets the
  // 16-entry Vector the reader asks for, as the message below confirms.
  plenarix::storage::planFailure(0);
  EXPECT_EQ(section.readResponse(4, info), -1);
  // Ends the planned failure before the checks, so it cannot carry over into later tests.
  plenarix::storage::clearFailurePlan();
  EXPECT_EQ(info.vectorValue, nullptr);
  EXPECT_EQ(messages(), "Vector::Vector(int) - out of memory creating vector of size 16\n");
}

// A section with sensitivities of its own: v = K·dE + dS, with the resultant asked conditionally.
class SensitiveSection : public TestSection {
 public:
  // dE and dS are members because the overrides return references to them. The tangent is
  // deliberately unsymmetric, so multiplying by its transpose would give (−2, −2) and not (−1,
  // −1).
  SensitiveSection() : TestSection(2), dE(makeVector({1, -1})), dS(makeVector({0.5, 0.25})) {
    tangent = makeMatrix({{1, 2}, {3, 4}});
  }
  const Vector& getDeformationSensitivity(int gradIndex) override {
    // Both overrides append to this one list, so a single force sensitivity leaves two entries.
    gradIndices.push_back(gradIndex);
    return dE;
  }
  const Vector& getResultantSensitivity(int gradIndex, bool conditional) override {
    gradIndices.push_back(gradIndex);
    flags.push_back(conditional);
    return dS;
  }
  Vector dE;
  Vector dS;
  std::vector<int> gradIndices;
  std::vector<bool> flags;
};

TEST_F(ResponseRecordingTest, ForceSensitivityIsTangentTimesDeformationSensitivityPlusOwn) {
  SensitiveSection section;
  const std::unique_ptr<Response> forces = create(section, "forces");
  EXPECT_EQ(forces->fetchSensitivity(5), 0);
  // K·dE = (1 − 2, 3 − 4) = (−1, −1).
  EXPECT_THAT(entries(*forces->information().vectorValue), ElementsAre(-0.5, -0.75));
  // Both queries must carry the caller's parameter index 5 unchanged, and the resultant must be
  // asked once, with the conditional flag set.
  EXPECT_THAT(section.gradIndices, ElementsAre(5, 5));
  EXPECT_THAT(section.flags, ElementsAre(true));

  const std::unique_ptr<Response> deformations = create(section, "deformations");
  EXPECT_EQ(deformations->fetchSensitivity(6), 0);
  // The deformation sensitivity is dE as the section returns it, with no tangent involved.
  EXPECT_THAT(entries(*deformations->information().vectorValue), ElementsAre(1, -1));
}

TEST_F(ResponseRecordingTest, ResponsesAreOwnedByTheCaller) {
  Plenarix section = membrane();
  const char* argv[] = {"forces"};
  // Kept as a raw pointer, unlike elsewhere, so that the test itself can delete it through the
  // base class.
  Response* response = section.createResponse(argv, 1, output);
  ASSERT_NE(response, nullptr);
  EXPECT_NE(dynamic_cast<MaterialResponse*>(response), nullptr);
  delete response;
  // The section is untouched by the deletion and answers as before.
  EXPECT_EQ(section.getComponentCount(), 8);
}

}  // namespace
