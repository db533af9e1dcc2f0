/*
 * Checks the Response base class and MaterialResponse, which hands its work to a section. A
 * response builds one Information from its initial value, and fetching and printing both work on
 * that object. CountingResponse shows what the base does by itself, while AnsweringSection stands
 * at the other end of MaterialResponse, recording the ID, parameter and Information it is given
 * and returning a chosen status. The tests compare these records with what the response was built
 * with.
 */
#include "framework/Response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/Information.h"
#include "framework/MaterialResponse.h"
#include "host/testing/CapturingStream.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace {

using framework_test::entries;
using framework_test::makeMatrix;
using framework_test::makeVector;
using ::testing::ElementsAre;

static_assert(std::is_abstract_v<Response>);
// Needed because callers delete responses through a Response pointer, which is undefined behavior
// without a virtual destructor.
static_assert(std::has_virtual_destructor_v<Response>);
static_assert(std::is_base_of_v<Response, MaterialResponse>);

// The least concrete response: fetch only counts its calls.
class CountingResponse : public Response {
 public:
  using Response::Response;
  int fetch() override {
    ++fetches;
    return 0;
  }
  // Stays 0 unless fetch runs, which lets a test show that fetchSensitivity does not fall back on
  // it.
  int fetches = 0;
};

// Answers readResponse and readResponseSensitivity with chosen statuses and remembers the
// arguments of the last call.
class AnsweringSection : public framework_test::TestSection {
 public:
  AnsweringSection() : TestSection(2) {}
  // Writes 42 whatever the status, so a test can see that the response's own Information was
  // filled even when the last status is not 0.
  int readResponse(int responseID, Information& info) override {
    calls.push_back("readResponse");
    lastID = responseID;
    lastInfo = &info;
    info.putDouble(42.0);
    return status;
  }
  // Leaves the Information's contents alone and records just its address, together with the ID and
  // the parameter index.
  int readResponseSensitivity(int responseID, int gradIndex, Information& info) override {
    calls.push_back("readResponseSensitivity");
    lastID = responseID;
    lastGradIndex = gradIndex;
    lastInfo = &info;
    return status;
  }
  int status = 0;
  int lastID = 0;
  int lastGradIndex = 0;
  Information* lastInfo = nullptr;
  std::vector<std::string> calls;
};

class ResponseTest : public framework_test::MessageCapture {};

TEST_F(ResponseTest, BuildsItsInformationFromTheInitialValue) {
  const Vector vectorValue = makeVector({1, 2});
  CountingResponse fromVector(vectorValue);
  EXPECT_EQ(fromVector.information().valueType, 4);
  ASSERT_NE(fromVector.information().vectorValue, nullptr);
  // Different storage shows that the initial Vector was copied, so the response does not depend on
  // the caller's object.
  EXPECT_NE(fromVector.information().vectorValue->data, vectorValue.data);
  EXPECT_THAT(entries(*fromVector.information().vectorValue), ElementsAre(1, 2));

  CountingResponse fromMatrix(makeMatrix({{1, 2}}));
  EXPECT_EQ(fromMatrix.information().valueType, 5);
  ASSERT_NE(fromMatrix.information().matrixValue, nullptr);
  EXPECT_EQ(fromMatrix.information().matrixValue->cols, 2);
  // The same Information every time.
  EXPECT_EQ(&fromMatrix.information(), &fromMatrix.information());
}

TEST_F(ResponseTest, DefaultFetchSensitivityReturnsZeroAndTouchesNothing) {
  CountingResponse response(makeVector({1, 2}));
  Vector* const held = response.information().vectorValue;
  // The base ignores the parameter index, so even a negative one returns 0.
  for (const int gradIndex : {0, 1, -3}) {
    SCOPED_TRACE(gradIndex);
    EXPECT_EQ(response.fetchSensitivity(gradIndex), 0);
  }
  EXPECT_EQ(response.fetches, 0);
  EXPECT_EQ(response.information().vectorValue, held);
  EXPECT_THAT(entries(*held), ElementsAre(1, 2));
}

TEST_F(ResponseTest, PrintingForwardsToTheInformation) {
  CountingResponse response(makeMatrix({{1, 2}, {3, 4}}));
  std::ostringstream standard;
  response.printTo(standard, 0);
  EXPECT_EQ(standard.str(), "1 2 \n3 4 \n");

  zdx::CapturingStream host;
  // The second argument differs from the call above, 1 against 0, and the text must be the same.
  response.printTo(host, 1);
  EXPECT_EQ(host.written(), "1 2 \n3 4 \n");
}

TEST_F(ResponseTest, MaterialResponseFetchReturnsTheSectionsStatus) {
  AnsweringSection section;
  MaterialResponse response(&section, 13, makeVector({0, 0}));
  // Zero, negative and positive values show that fetch passes the status on without reducing it to
  // success or failure.
  for (const int status : {0, -1, 5}) {
    SCOPED_TRACE(status);
    section.status = status;
    EXPECT_EQ(response.fetch(), status);
    EXPECT_EQ(section.lastID, 13);
    EXPECT_EQ(section.lastInfo, &response.information());
  }
  EXPECT_EQ(response.information().doubleValue, 42.0);
  EXPECT_THAT(section.calls, ElementsAre("readResponse", "readResponse", "readResponse"));
}

TEST_F(ResponseTest, MaterialResponseFetchSensitivityPassesTheParameter) {
  AnsweringSection section;
  MaterialResponse response(&section, 2, makeMatrix({{1}}));
  for (const int gradIndex : {0, 3}) {
    SCOPED_TRACE(gradIndex);
    // The status depends on the index, 0 and then -3, so a result left over from the first round
    // would be noticed in the second.
    section.status = -gradIndex;
    EXPECT_EQ(response.fetchSensitivity(gradIndex), -gradIndex);
    EXPECT_EQ(section.lastID, 2);
    EXPECT_EQ(section.lastGradIndex, gradIndex);
    EXPECT_EQ(section.lastInfo, &response.information());
  }
  // One section call per fetchSensitivity, and no readResponse in between.
  EXPECT_THAT(section.calls, ElementsAre("readResponseSensitivity", "readResponseSensitivity"));
}

// Deleting a response through the base releases its value and leaves the section alone.
TEST_F(ResponseTest, DeletingAResponseLeavesTheSection) {
  AnsweringSection section;
  Response* response = new MaterialResponse(&section, 1, makeVector({1}));
  delete response;
  // An empty list shows that neither construction nor deletion queries the section through the two
  // readers.
  EXPECT_TRUE(section.calls.empty());
  EXPECT_EQ(section.getComponentCount(), 2);
}

}  // namespace
