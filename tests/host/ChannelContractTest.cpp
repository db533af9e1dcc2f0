// The contract every record-keeping data channel of the host keeps, run over the memory channel
// and the file database alike.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/ChannelRecord.h"
#include "host/FileChannel.h"
#include "host/MemoryChannel.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace {

// Comparing the bits tells -0 from 0 and lets a NaN match itself, which == on doubles does not.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
// The way to a NaN with chosen payload bits, which no literal gives.
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

Vector vectorOf(const std::vector<double>& values) {
  Vector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.size; ++i) v(i) = values[static_cast<std::size_t>(i)];
  return v;
}

// A list rather than a yes or no, so that a failed comparison prints the bits of both sides.
std::vector<std::uint64_t> bitsOf(const Vector& v) {
  std::vector<std::uint64_t> bits;
  for (int i = 0; i < v.size; ++i) bits.push_back(bitsOf(v(i)));
  return bits;
}

ID idOf(const std::vector<int>& values) {
  ID id(static_cast<int>(values.size()));
  for (int i = 0; i < id.size; ++i) id(i) = values[static_cast<std::size_t>(i)];
  return id;
}

std::vector<int> valuesOf(const ID& id) { return std::vector<int>(id.data, id.data + id.size); }

// A new folder that lasts as long as the object. When it cannot be made, path stays empty: the
// destructor then removes nothing, and the fixture's SetUp stops the test.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    // mkdtemp overwrites the six X with the name it chose, so it needs a string it may change, and
    // path is set from it only after success.
    std::string pattern = (std::filesystem::temp_directory_path() / "zdx-channel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDirectory() {
    // With an error code remove_all reports a failure there instead of throwing, and an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// One kind of channel to run the contract over. The name becomes part of the test names, where
// GoogleTest accepts only letters, digits and underscores; make is given the scratch folder and
// may ignore it.
struct ChannelMaker {
  const char* name;
  std::function<std::unique_ptr<DataChannel>(const std::string& scratch)> make;
};

// A row added here runs through every TEST_P below.
const ChannelMaker makers[] = {
    {"Memory", [](const std::string&) { return std::make_unique<zdx::MemoryChannel>(); }},
    {"File", [](const std::string& scratch) { return std::make_unique<zdx::FileChannel>(scratch + "/records"); }},
};

// GoogleTest finds this by the type of its argument and uses it to describe the parameter; without
// it the struct would be printed as raw bytes.
void PrintTo(const ChannelMaker& maker, std::ostream* out) { *out << maker.name << " channel"; }

class ChannelContract : public ::testing::TestWithParam<ChannelMaker> {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use channel without
  // checking it.
  void SetUp() override {
    ASSERT_FALSE(scratch.path.empty());
    channel = GetParam().make(scratch.path);
    ASSERT_EQ(channel->setUpConnection(), 0);
  }

  // Declared before channel and therefore destroyed after it: the folder is still there while the
  // file channel is closed down.
  ScratchDirectory scratch;
  std::unique_ptr<DataChannel> channel;
};

TEST_P(ChannelContract, IsADatastore) { EXPECT_TRUE(channel->isDatastore()); }

TEST_P(ChannelContract, VectorArrivesBitForBit) {
  // Besides both zeros, both infinities and the smallest subnormal, there are two NaNs with
  // payload bits, one of them negative, which a conversion through text would be likely to lose.
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.0 / 3.0,
                                      -1e308,
                                      5e-324,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      fromBits(0x7ff8000000000abcULL),
                                      fromBits(0xfff8000000000001ULL),
                                      2147483647.0};
  const Vector sent = vectorOf(values);
  ASSERT_EQ(channel->transmitVector(3, 9, sent, nullptr), 0);
  Vector received(static_cast<int>(values.size()));
  // Remembered to show that receiving fills the caller's storage and does not put another array in
  // its place.
  double* storage = received.data;
  ASSERT_EQ(channel->receiveVector(3, 9, received, nullptr), 0);
  EXPECT_EQ(bitsOf(received), bitsOf(sent));
  // Filled in place.
  EXPECT_EQ(received.data, storage);
}

TEST_P(ChannelContract, IDArrivesExactly) {
  // The two ends of the int range, sent under a negative tag.
  const ID sent = idOf({0, -1, INT_MAX, INT_MIN, 42});
  ASSERT_EQ(channel->transmitID(-4, 2, sent, nullptr), 0);
  ID received(5);
  ASSERT_EQ(channel->receiveID(-4, 2, received, nullptr), 0);
  EXPECT_EQ(valuesOf(received), valuesOf(sent));
}

TEST_P(ChannelContract, EmptyRecordsTravel) {
  const Vector none(0);
  ASSERT_EQ(channel->transmitVector(1, 1, none, nullptr), 0);
  Vector received(0);
  EXPECT_EQ(channel->receiveVector(1, 1, received, nullptr), 0);
  // An empty record is still a record: a target of two entries gets wrongCount, not noRecord.
  Vector longer(2);
  EXPECT_EQ(channel->receiveVector(1, 1, longer, nullptr), zdx::ChannelResult::wrongCount);
}

TEST_P(ChannelContract, RecordsAreKeptApartByBothTagsAndByKind) {
  struct Row {
    int dbTag, commitTag;
    double value;
  };
  // The pairs (0, 1) and (1, 0) catch a key that adds the tags or ignores their order; the
  // negative and extreme ones catch a key that cuts them short. All records are sent before the
  // first is read, so one that overwrote another shows up.
  const Row rows[] = {{0, 0, 1.5}, {0, 1, 2.5}, {1, 0, 3.5}, {-1, -1, 4.5}, {INT_MAX, INT_MIN, 5.5}};
  for (const Row& row : rows) {
    ASSERT_EQ(channel->transmitVector(row.dbTag, row.commitTag, vectorOf({row.value}), nullptr), 0);
  }
  // An ID under the same tags as a Vector is a record of its own.
  ASSERT_EQ(channel->transmitID(0, 0, idOf({77, 78}), nullptr), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    Vector received(1);
    ASSERT_EQ(channel->receiveVector(row.dbTag, row.commitTag, received, nullptr), 0);
    EXPECT_EQ(bitsOf(received(0)), bitsOf(row.value));
  }
  ID id(2);
  ASSERT_EQ(channel->receiveID(0, 0, id, nullptr), 0);
  EXPECT_EQ(valuesOf(id), (std::vector<int>{77, 78}));
}

TEST_P(ChannelContract, LaterTransmitReplacesTheRecord) {
  ASSERT_EQ(channel->transmitVector(2, 2, vectorOf({1, 2, 3}), nullptr), 0);
  // Shorter than the first on purpose: were the old length of 3 kept, the target of 2 entries
  // below would be refused.
  ASSERT_EQ(channel->transmitVector(2, 2, vectorOf({4, 5}), nullptr), 0);
  Vector received(2);
  ASSERT_EQ(channel->receiveVector(2, 2, received, nullptr), 0);
  EXPECT_EQ(bitsOf(received), bitsOf(vectorOf({4, 5})));
}

TEST_P(ChannelContract, FailedReceiveLeavesTheTargetAsItWas) {
  // A Vector and an ID of three entries under the same tags, so each row below is tried on both
  // kinds.
  ASSERT_EQ(channel->transmitVector(5, 5, vectorOf({1, 2, 3}), nullptr), 0);
  ASSERT_EQ(channel->transmitID(5, 5, idOf({1, 2, 3}), nullptr), 0);
  struct Row {
    const char* name;
    int dbTag, commitTag, size, expected;
  };
  const Row rows[] = {
      {"no such commit tag", 5, 6, 3, zdx::ChannelResult::noRecord},
      {"no such database tag", 6, 5, 3, zdx::ChannelResult::noRecord},
      {"target too short", 5, 5, 2, zdx::ChannelResult::wrongCount},
      {"target too long", 5, 5, 7, zdx::ChannelResult::wrongCount},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Vector target(row.size);
    // A value that is not in the stored record, so that even a partly copied record would show.
    for (int i = 0; i < target.size; ++i) target(i) = -9.25;
    const auto before = bitsOf(target);
    EXPECT_EQ(channel->receiveVector(row.dbTag, row.commitTag, target, nullptr), row.expected);
    EXPECT_EQ(bitsOf(target), before);

    ID id(row.size);
    for (int i = 0; i < id.size; ++i) id(i) = -9;
    const auto idBefore = valuesOf(id);
    EXPECT_EQ(channel->receiveID(row.dbTag, row.commitTag, id, nullptr), row.expected);
    EXPECT_EQ(valuesOf(id), idBefore);
  }
}

TEST_P(ChannelContract, RecordWithoutStorageIsRefused) {
  // A host-made vector that claims entries it has no storage for.
  Vector broken(0);
  // The size is set by hand, with no storage behind it. A channel that trusted it would read three
  // doubles that are not there.
  broken.size = 3;
  EXPECT_EQ(channel->transmitVector(8, 8, broken, nullptr), zdx::ChannelResult::badRecord);
  Vector negative(0);
  negative.size = -2;
  EXPECT_EQ(channel->transmitVector(8, 8, negative, nullptr), zdx::ChannelResult::badRecord);
  Vector anything(3);
  // The refused transmits must not have left a record under these tags, not even an empty one.
  EXPECT_EQ(channel->receiveVector(8, 8, anything, nullptr), zdx::ChannelResult::noRecord);
  // Puts back the sizes the vectors were made with before their destructors run.
  broken.size = 0;
  negative.size = 0;
}

TEST_P(ChannelContract, PeerAddressIsIgnored) {
  // Sent with an address and received without one: the record must be found by its tags alone.
  const int somewhere = 12;
  ASSERT_EQ(channel->transmitVector(1, 2, vectorOf({6.5}), &somewhere), 0);
  Vector received(1);
  ASSERT_EQ(channel->receiveVector(1, 2, received, nullptr), 0);
  EXPECT_EQ(received(0), 6.5);
}

// The last argument names each run after its channel, giving "VectorArrivesBitForBit/File" in
// place of a bare index.
INSTANTIATE_TEST_SUITE_P(Channels, ChannelContract, ::testing::ValuesIn(makers),
                         [](const ::testing::TestParamInfo<ChannelMaker>& row) {
                           return std::string(row.param.name);
                         });

TEST(MemoryChannel, CountsAndForgetsRecords) {
  zdx::MemoryChannel channel;
  EXPECT_EQ(channel.recordCount(), 0u);
  ASSERT_EQ(channel.transmitVector(1, 1, vectorOf({1}), nullptr), 0);
  // Replaces the record of the line before, while the ID under the same tags counts on its own:
  // three transmits, two records.
  ASSERT_EQ(channel.transmitVector(1, 1, vectorOf({2}), nullptr), 0);
  ASSERT_EQ(channel.transmitID(1, 1, idOf({3}), nullptr), 0);
  EXPECT_EQ(channel.recordCount(), 2u);
  EXPECT_TRUE(channel.hasVector(1, 1));
  EXPECT_TRUE(channel.hasID(1, 1));
  EXPECT_FALSE(channel.hasVector(1, 2));
  channel.clear();
  EXPECT_EQ(channel.recordCount(), 0u);
  EXPECT_FALSE(channel.hasVector(1, 1));
}

// The contract sees a refusal only through a later receive; here the channel's own count shows
// that nothing was kept.
TEST(MemoryChannel, RefusedTransmitStoresNothing) {
  zdx::MemoryChannel channel;
  Vector broken(0);
  broken.size = 4;
  EXPECT_EQ(channel.transmitVector(1, 1, broken, nullptr), zdx::ChannelResult::badRecord);
  broken.size = 0;
  EXPECT_FALSE(channel.hasVector(1, 1));
  EXPECT_EQ(channel.recordCount(), 0u);
}

}  // namespace
