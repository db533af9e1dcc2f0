/*
 * Asks a recorded section for responses by keyword, then checks the header written to the output
 * stream and the value the response holds. Each test starts with respond; where fetch is used, it
 * comes before the value is read. The value is looked at as printed text, as stream calls or as a
 * flat vector, and the three views must agree in order and in the sign of zeros.
 */
#include <sstream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace plugintest {
namespace {

using zdx::StreamCall;

// Recorded responses, reached through the host's own declaration of the response and value-holder
// operation orders.
class SectionResponses : public RecordedSectionTest {};

TEST_F(SectionResponses, ForcesAreFetchedPrintedAndFlattened) {
  zdx::CapturingStream out;
  auto response = respond("forces", out);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(out.calls(), membraneHeader(8));

  section->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0)));
  EXPECT_EQ(response->fetch(), 0);
  std::ostringstream printed;
  response->printTo(printed, 0);
  EXPECT_EQ(printed.str(), "36 54 3 -0 -0 -0 0 0 ");

  zdx::CapturingStream values;
  response->information().printTo(values, 0);
  // Each of the eight values is followed by a blank, so entry i is call 2 * i: call 6 holds entry
  // 3, the first negative zero.
  ASSERT_EQ(values.calls().size(), 16u);
  EXPECT_EQ(values.calls()[0], (StreamCall{"write", {"double", "36"}}));
  EXPECT_EQ(values.calls()[1], (StreamCall{"write", {"text", " "}}));
  EXPECT_EQ(values.calls()[6], (StreamCall{"write", {"double", "-0"}}));

  const Vector* flat = response->information().asVector();
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(entriesOf(*flat).size(), 8u);
  EXPECT_TRUE(sameBits((*flat)(1), 54.0));
  EXPECT_TRUE(sameBits((*flat)(3), -0.0));
  EXPECT_EQ(response->fetchSensitivity(1), 0);
  EXPECT_EQ(stream.written(), "");
}

TEST_F(SectionResponses, StiffnessFlattensRowByRow) {
  zdx::CapturingStream out;
  auto response = respond("stiffness", out);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(out.calls(), membraneHeader(0));
  ASSERT_EQ(response->fetch(), 0);
  const Vector* flat = response->information().asVector();
  ASSERT_NE(flat, nullptr);
  ASSERT_EQ(flat->size, 64);
  // Row r, column c sits at r * 8 + c, so row 3, column 4 is entry 28.
  EXPECT_TRUE(sameBits((*flat)(0 * 8 + 1), 18.0));
  EXPECT_TRUE(sameBits((*flat)(1 * 8 + 1), 36.0));
  EXPECT_TRUE(sameBits((*flat)(3 * 8 + 4), -0.5));
  EXPECT_TRUE(sameBits((*flat)(3 * 8 + 3), 0.0));
}

TEST_F(SectionResponses, UnknownKeywordGivesNoResponseAfterAClosedHeader) {
  zdx::CapturingStream out;
  EXPECT_EQ(respond("Forces", out), nullptr);
  EXPECT_EQ(out.calls(), membraneHeader(0));
}

TEST_F(SectionResponses, UnknownResponseIdIsRefusedAndLeavesTheValue) {
  zdx::CapturingStream out;
  auto response = respond("deformations", out);
  ASSERT_NE(response, nullptr);
  Information& info = zdx::asInformation(response->information());
  // Both refused ids must leave the holder at its eight zeros, which the print below shows.
  EXPECT_EQ(section->readResponse(3, info), -1);
  EXPECT_EQ(section->readResponseSensitivity(4, 1, info), -1);
  std::ostringstream printed;
  response->printTo(printed, 0);
  EXPECT_EQ(printed.str(), "0 0 0 0 0 0 0 0 ");
}

}  // namespace
}  // namespace plugintest
