// Recorded responses end to end: a host opens the built plug-in, makes a section with the section
// command, and records every quantity through its own declaration of the response and value-holder
// operation orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "host/testing/CapturingStream.h"
#include "host/PluginInterfaces.h"
#include "matrix/Vector.h"

namespace plugintest {
namespace {

using zdx::StreamCall;

// Asking the section for its flexibility writes this line to the bound error stream once per
// evaluation, so the keyword test repeats it solveLines times to build the expected text.
const char* const notImplemented = "Matrix::Solve - not implemented in dll\n";

// The worked example's section (E1 9, E2 18, nu 0.5, G 3, h 1) under this deformation has the
// resultant (18·2 + 1·18, 36·2 + 18·1, 3·0.5) in its membrane entries and signed zeros elsewhere.
const std::vector<double> deformation = {1, 2, 0.5, 1, 1, 1, 1, -1};
// The last deformation is -1 so that the last entry becomes -0.0; the same entry is 0.0 under a
// deformation of all ones.
const std::vector<double> resultant = {54, 90, 1.5, -0.0, -0.0, -0.0, 0.0, -0.0};

// The tangent, row by row.
const std::vector<std::vector<double>> tangentRows = {
    {18, 18, 0, 0, 0, 0, 0, 0},  {18, 36, 0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0, 0, 0}, {0, 0, 0, 0, -0.5, 0, 0, 0},
    {0, 0, 0, -0.5, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},   {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
};

// Builds the text a vector response prints: a space follows every value, the last one included, so
// {1, 0.5} gives "1 0.5 ".
std::string printed(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) text += zdx::formatDouble(value) + " ";
  return text;
}

// A matrix prints one row per line, and each row keeps its trailing space before the newline.
std::string printedRows(const std::vector<std::vector<double>>& rows) {
  std::string text;
  for (const auto& row : rows) text += printed(row) + "\n";
  return text;
}

// Takes the first list by value, so the insertion leaves the caller's constants unchanged. Two
// lists of 8 give the 16 entries of forceAndDeformation, deformations first.
std::vector<double> concatenated(std::vector<double> first, const std::vector<double>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Joins the rows in order, so entry (i, j) of the 8 by 8 tangent lands at index 8i + j of 64.
std::vector<double> flattened(const std::vector<std::vector<double>>& rows) {
  std::vector<double> all;
  for (const auto& row : rows) all = concatenated(all, row);
  return all;
}

// Compares as integers because -0.0 == 0.0 holds for doubles, and a lost sign would pass
// unnoticed. Comparing whole lists also catches a difference in length.
std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
  std::vector<std::uint64_t> out;
  for (const double value : values) out.push_back(bits(value));
  return out;
}

// Starts each test with an empty error stream, after the base fixture has loaded the library and
// made the section with tag 7.
class ResponseEndToEnd : public RecordedSectionTest {
 protected:
  void SetUp() override {
    RecordedSectionTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    stream.clear();
  }
};

// Each keyword goes through one cycle: create the response, change the deformation, fetch, then
// compare the printed text, the flat Vector and the error stream. Singular and plural keywords
// must give the same result. Flexibility is expected to hold the tangent's own values, not an
// inverse.
TEST_F(ResponseEndToEnd, EveryKeywordRecordsItsQuantity) {
  struct Row {
    const char* keyword;
    int responseTypes;
    std::string print;
    std::vector<double> flat;
    int solveLines;  // one for the creation and one for the fetch of a flexibility
  };
  const Row rows[] = {
      {"deformations", 8, printed(deformation), deformation, 0},
      {"deformation", 8, printed(deformation), deformation, 0},
      {"forces", 8, printed(resultant), resultant, 0},
      {"force", 8, printed(resultant), resultant, 0},
      {"forceAndDeformation", 16, printed(concatenated(deformation, resultant)),
       concatenated(deformation, resultant), 0},
      {"stiffness", 0, printedRows(tangentRows), flattened(tangentRows), 0},
      {"flexibility", 0, printedRows(tangentRows), flattened(tangentRows), 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyword);
    stream.clear();
    // Creation already evaluates the quantity. Starting from zeros means that the deformations and
    // forces expected below can come only from the later fetch.
    section->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 0.0)));

    zdx::CapturingStream output;
    // For flexibility, this creation writes the first of the two error lines, so the stream is
    // cleared before it and not after.
    const std::unique_ptr<zdx::ResponseView> response = respond(row.keyword, output);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(output.calls(), membraneHeader(row.responseTypes));

    section->setTrialSectionDeformation(vectorOf(deformation));
    EXPECT_EQ(response->fetch(), 0);

    std::ostringstream standard;
    // The same text has to come out of both printing paths, the standard stream here and the
    // host's own stream below.
    response->printTo(standard, 0);
    EXPECT_EQ(standard.str(), row.print);
    zdx::CapturingStream host;
    response->printTo(host, 0);
    EXPECT_EQ(host.written(), row.print);

    // Matrix quantities are exposed as one flat Vector too, so stiffness and flexibility yield 64
    // entries here.
    const Vector* flat = response->information().asVector();
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(bitsOf(entriesOf(*flat)), bitsOf(row.flat));

    std::string expectedErrors;
    for (int i = 0; i < row.solveLines; ++i) expectedErrors += notImplemented;
    EXPECT_EQ(stream.written(), expectedErrors);
  }
}

// Keeps one response over several deformations. The pointer taken before the first fetch must stay
// valid, since a recorder may hold on to it while the values change beneath it.
TEST_F(ResponseEndToEnd, ForcesFollowEachNewDeformation) {
  zdx::CapturingStream output;
  const std::unique_ptr<zdx::ResponseView> forces = respond("forces", output);
  ASSERT_NE(forces, nullptr);
  const Vector* flat = forces->information().asVector();
  ASSERT_NE(flat, nullptr);
  // The response holds values before any fetch: zero deformations give -0.0 in entries 3 to 5.
  EXPECT_EQ(bitsOf(entriesOf(*flat)), bitsOf(std::vector<double>{0, 0, 0, -0.0, -0.0, -0.0, 0, 0}));

  section->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0)));
  ASSERT_EQ(forces->fetch(), 0);
  std::ostringstream first;
  forces->printTo(first, 0);
  // With all ones the membrane entries are 18 + 18 = 36, 18 + 36 = 54 and 3, and the sign of a
  // negative zero shows in print as "-0".
  EXPECT_EQ(first.str(), "36 54 3 -0 -0 -0 0 0 ");

  section->setTrialSectionDeformation(vectorOf(deformation));
  ASSERT_EQ(forces->fetch(), 0);
  // The response's own Vector, refilled in place.
  EXPECT_EQ(forces->information().asVector(), flat);
  EXPECT_EQ(bitsOf(entriesOf(*flat)), bitsOf(resultant));
}

// Deformations and forces answer a sensitivity request with status 0 and eight zeros. The other
// three keywords return -1 and must keep the values they held.
TEST_F(ResponseEndToEnd, SensitivitiesOfDeformationsAndForcesOnly) {
  struct Row {
    const char* keyword;
    int status;
  };
  const Row rows[] = {
      {"deformations", 0}, {"forces", 0}, {"forceAndDeformation", -1}, {"stiffness", -1}, {"flexibility", -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyword);
    // Set before the response is created, so that it starts with nonzero values and the zeros
    // expected later must come from the sensitivity fetch.
    section->setTrialSectionDeformation(vectorOf(deformation));
    zdx::CapturingStream output;
    const std::unique_ptr<zdx::ResponseView> response = respond(row.keyword, output);
    ASSERT_NE(response, nullptr);
    std::ostringstream before;
    response->printTo(before, 0);

    EXPECT_EQ(response->fetchSensitivity(2), row.status);
    std::ostringstream after;
    response->printTo(after, 0);
    if (row.status == 0) {
      EXPECT_EQ(after.str(), "0 0 0 0 0 0 0 0 ");
    } else {
      EXPECT_EQ(after.str(), before.str());
    }
  }
}

// Keywords match exactly: a capital letter or a trailing space is enough to miss. The header is
// still opened and closed, without any response types, so the output stays well formed.
TEST_F(ResponseEndToEnd, UnmatchedWordsGiveAClosedHeaderAndNoResponse) {
  const char* const unmatched[] = {"Forces", "forces ", "stress", ""};
  for (const char* word : unmatched) {
    SCOPED_TRACE(word);
    zdx::CapturingStream output;
    EXPECT_EQ(respond(word, output), nullptr);
    EXPECT_EQ(output.calls(), membraneHeader(0));
  }
  zdx::CapturingStream output;
  // Called directly because respond always passes at least one word; here there is no argument
  // array at all, and the count of 0 must keep it from being read.
  EXPECT_EQ(section->createResponse(nullptr, 0, output), nullptr);
  EXPECT_EQ(output.calls(), membraneHeader(0));
  EXPECT_EQ(stream.written(), "");
}

}  // namespace
}  // namespace plugintest
