/*
 * Checks a channel that files each section's records in a shared store under the section's own
 * tag. The channel swaps the database tag it is handed for the tag given at construction and
 * passes the commit tag, the data and the store's result through. Vectors and integer records
 * follow the same path, and result codes can be turned into text.
 */
#include "host/session/SectionDatabase.h"

#include <gtest/gtest.h>

#include "host/ChannelRecord.h"
#include "host/MemoryChannel.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace zdx::session {
namespace {

// The values rise by 1 from the first, so filled(3, 10.0) holds 10, 11, 12.
Vector filled(int size, double first) {
  Vector v(size);
  for (int i = 0; i < size; ++i) v(i) = first + i;
  return v;
}

// Every section of a kind passes the same database tag; each must still get its own record.
TEST(SectionRecordChannel, KeepsEachSectionsRecordUnderItsTag) {
  MemoryChannel store;
  SectionRecordChannel seven(store, 7);
  SectionRecordChannel eight(store, 8);
  const Vector a = filled(3, 1.0);
  const Vector b = filled(3, 10.0);
  EXPECT_EQ(seven.transmitVector(0, 1, a, nullptr), ChannelResult::ok);
  EXPECT_EQ(eight.transmitVector(0, 1, b, nullptr), ChannelResult::ok);
  EXPECT_TRUE(store.hasVector(7, 1));
  EXPECT_TRUE(store.hasVector(8, 1));
  // Both sections passed database tag 0, and nothing may be stored under it, or the second record
  // would replace the first.
  EXPECT_FALSE(store.hasVector(0, 1));

  Vector back(3);
  EXPECT_EQ(seven.receiveVector(0, 1, back, nullptr), ChannelResult::ok);
  EXPECT_EQ(back(0), 1.0);
  EXPECT_EQ(back(2), 3.0);
  // The 123 was never used for sending; receiving must ignore it just as sending ignores 0.
  EXPECT_EQ(eight.receiveVector(123, 1, back, nullptr), ChannelResult::ok);
  EXPECT_EQ(back(0), 10.0);
}

TEST(SectionRecordChannel, PassesTheCommitTagAndTheStoresResults) {
  MemoryChannel store;
  SectionRecordChannel channel(store, -3);
  const Vector a = filled(2, 5.0);
  EXPECT_EQ(channel.transmitVector(0, 4, a, nullptr), ChannelResult::ok);
  EXPECT_TRUE(store.hasVector(-3, 4));
  Vector back(2);
  // The record was stored under commit tag 4, so asking for 5 finds nothing.
  EXPECT_EQ(channel.receiveVector(0, 5, back, nullptr), ChannelResult::noRecord);
  Vector wrongSize(3);
  // The record exists but holds two values, and a vector of three is refused with a different
  // result.
  EXPECT_EQ(channel.receiveVector(0, 4, wrongSize, nullptr), ChannelResult::wrongCount);
  EXPECT_TRUE(channel.isDatastore());
  EXPECT_EQ(channel.setUpConnection(), 0);
}

TEST(SectionRecordChannel, KeysIntegerRecordsTheSameWay) {
  MemoryChannel store;
  SectionRecordChannel channel(store, 12);
  ID codes(2);
  codes(0) = 4;
  codes(1) = 5;
  EXPECT_EQ(channel.transmitID(99, 1, codes, nullptr), ChannelResult::ok);
  EXPECT_TRUE(store.hasID(12, 1));
  ID back(2);
  // Sent with 99 and fetched with 0, the record is still found, since both become 12.
  EXPECT_EQ(channel.receiveID(0, 1, back, nullptr), ChannelResult::ok);
  EXPECT_EQ(back(1), 5);
}

TEST(ChannelResultText, NamesEveryResult) {
  EXPECT_EQ(channelResultText(ChannelResult::noRecord), "no record");
  EXPECT_EQ(channelResultText(ChannelResult::wrongCount), "a record of another size");
  EXPECT_EQ(channelResultText(ChannelResult::corrupt), "a damaged record");
  EXPECT_EQ(channelResultText(ChannelResult::ioError), "an input or output error");
  // A code outside the known results gets a general word.
  EXPECT_EQ(channelResultText(-99), "failure");
}

}  // namespace
}  // namespace zdx::session
