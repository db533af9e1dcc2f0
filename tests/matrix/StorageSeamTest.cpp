// The storage seam's test hooks: a failure plan and the count of requests, side by side without
// either ending the other. (This program counts from its start: CountedRequests.cpp.)
#include <gtest/gtest.h>

#include "matrix/Storage.h"

namespace {

namespace storage = plenarix::storage;

// One request for a block of `count` doubles; whether it was met.
bool requestMet(int count = 4) {
  double* block = storage::requestDoubles(count);
  storage::releaseDoubles(block);
  return block != nullptr;
}

class StorageSeam : public testing::Test {
 protected:
  void TearDown() override {
    storage::clearFailurePlan();
    storage::countRequests(true);
  }
};

TEST_F(StorageSeam, TheCountSeesEveryRequestWhileItIsOn) {
  long before = storage::requestCount();
  EXPECT_TRUE(requestMet());
  // A refused request (a negative count) is a request all the same, and so is an empty block.
  EXPECT_FALSE(requestMet(-1));
  EXPECT_TRUE(requestMet(0));
  EXPECT_EQ(storage::requestCount() - before, 3);
  storage::countRequests(false);
  before = storage::requestCount();
  EXPECT_TRUE(requestMet());
  EXPECT_EQ(storage::requestCount(), before) << "counted while off";
}

TEST_F(StorageSeam, APlanAndTheCountRunSideBySide) {
  const struct {
    int succeeding;
    int failing;
    bool met[5];
  } plans[] = {
      {0, 1, {false, true, true, true, true}},
      {2, 1, {true, true, false, true, true}},
      {1, 2, {true, false, false, true, true}},
      {3, -1, {true, true, true, false, false}},
  };
  for (const auto& plan : plans) {
    SCOPED_TRACE(testing::Message() << "plan " << plan.succeeding << ", " << plan.failing);
    const long before = storage::requestCount();
    storage::planFailure(plan.succeeding, plan.failing);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(requestMet(), plan.met[i]) << "request " << i;
    // The plan's end does not end the count.
    EXPECT_EQ(storage::requestCount() - before, 5);
    storage::clearFailurePlan();
    EXPECT_TRUE(requestMet());
    EXPECT_EQ(storage::requestCount() - before, 6);
  }
  // Nor the count's end the plan.
  storage::planFailure(1, 1);
  storage::countRequests(false);
  EXPECT_TRUE(requestMet());
  EXPECT_FALSE(requestMet());
  EXPECT_TRUE(requestMet());
}

}  // namespace
