// The channel that fails on demand.
#include <gtest/gtest.h>

#include "host/ChannelRecord.h"
#include "host/testing/FailingChannel.h"
#include "host/MemoryChannel.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace {

// Drives a failing channel from outside and checks the result code the caller gets, the contents
// of the receiving vector or of the memory channel, and the recorded call counts. With a memory
// channel behind it, calls pass through until a failure result is set; the set result then comes
// back and the inner channel is not reached. Without an inner channel, calls succeed and leave the
// caller's vector as it was. A set result holds over several calls until it is cancelled.
TEST(FailingChannel, ForwardsUntilToldToFail) {
  zdx::MemoryChannel memory;
  zdx::FailingChannel channel(&memory);
  Vector record(2);
  record(0) = 1.25;
  record(1) = -2.5;
  const int peer = 3;
  EXPECT_EQ(channel.transmitVector(4, 5, record, &peer), 0);
  EXPECT_TRUE(memory.hasVector(4, 5));
  Vector received(2);
  EXPECT_EQ(channel.receiveVector(4, 5, received, nullptr), 0);
  EXPECT_EQ(received(1), -2.5);
  EXPECT_EQ(channel.transmitCalls(), 1);
  EXPECT_EQ(channel.receiveCalls(), 1);
  EXPECT_EQ(channel.lastTransmit().dbTag, 4);
  EXPECT_EQ(channel.lastTransmit().commitTag, 5);
  // The record is remembered by address, so the pointer means something only while the caller's
  // vector lives.
  EXPECT_EQ(channel.lastTransmit().record, &record);
  EXPECT_EQ(channel.lastTransmit().peer, &peer);
  EXPECT_EQ(channel.lastReceive().record, &received);
  EXPECT_EQ(channel.lastReceive().peer, nullptr);
}

TEST(FailingChannel, FailsWithTheChosenResultsWithoutForwarding) {
  struct Row {
    const char* name;
    bool transmitFails, receiveFails;
  };
  const Row rows[] = {{"transmit", true, false}, {"receive", false, true}, {"both", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zdx::MemoryChannel memory;
    Vector stored(1);
    stored(0) = 8.5;
    // Stored straight into the memory channel before the wrapper exists, so the wrapper does not
    // count it: transmitCalls() is 1 below although transmitVector runs on both channels.
    ASSERT_EQ(memory.transmitVector(0, 0, stored, nullptr), 0);
    zdx::FailingChannel channel(&memory);
    if (row.transmitFails) channel.failTransmit(-11);
    if (row.receiveFails) channel.failReceive(-12);

    Vector sent(1);
    sent(0) = 9.5;
    EXPECT_EQ(channel.transmitVector(0, 1, sent, nullptr), row.transmitFails ? -11 : 0);
    EXPECT_EQ(memory.hasVector(0, 1), !row.transmitFails);
    Vector target(1);
    // -1 marks an untouched target: a refused receive must leave it, while a forwarded one
    // overwrites it with 8.5.
    target(0) = -1;
    EXPECT_EQ(channel.receiveVector(0, 0, target, nullptr), row.receiveFails ? -12 : 0);
    EXPECT_EQ(target(0), row.receiveFails ? -1 : 8.5);
    ID id(1);
    EXPECT_EQ(channel.transmitID(0, 0, id, nullptr), row.transmitFails ? -11 : 0);
    // With the transmit refused, the inner channel has no ID record to give.
    EXPECT_EQ(channel.receiveID(0, 0, id, nullptr), row.receiveFails    ? -12
                                                    : row.transmitFails ? zdx::ChannelResult::noRecord
                                                                        : 0);
    EXPECT_EQ(channel.transmitCalls(), 1);
    EXPECT_EQ(channel.receiveCalls(), 1);
    // transmitID and receiveID obey the same failure results as the vector calls but are counted
    // here, which is why both vector counters stay at 1.
    EXPECT_EQ(channel.otherCalls(), 2);

    channel.stopFailing();
    EXPECT_EQ(channel.transmitVector(0, 1, sent, nullptr), 0);
    // The count goes on from 1, since lifting the failure does not reset it.
    EXPECT_EQ(channel.transmitCalls(), 2);
  }
}

TEST(FailingChannel, WithoutAnInnerChannelSucceedsAndTouchesNothing) {
  zdx::FailingChannel channel;
  Vector target(1);
  target(0) = 3.75;
  EXPECT_EQ(channel.receiveVector(0, 0, target, nullptr), 0);
  EXPECT_EQ(target(0), 3.75);
  EXPECT_EQ(channel.setUpConnection(), 0);
  EXPECT_TRUE(channel.isDatastore());
  EXPECT_EQ(channel.otherCalls(), 2);
  channel.failReceive(zdx::ChannelResult::ioError);
  EXPECT_EQ(channel.receiveVector(0, 0, target, nullptr), zdx::ChannelResult::ioError);
}

}  // namespace
