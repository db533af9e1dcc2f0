// Sending and receiving Plenarix sections over the host's data channels, with the library linked in.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "boundary/services/ErrorStream.h"
#include "boundary/services/HostServices.h"
#include "host/testing/CapturingStream.h"
#include "host/ChannelRecord.h"
#include "host/testing/FailingChannel.h"
#include "host/FileChannel.h"
#include "host/MemoryChannel.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"
#include "section/Plenarix.h"

namespace {

using Bits = std::array<std::uint64_t, 7>;

// Bit patterns let a NaN equal itself and tell -0 from 0, which == on doubles does not.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

// Matched whole, newline included. The wording names ElasticMembranePlateSection although the
// class under test is Plenarix, and these tests fix that text.
const std::string sendMessage = "ElasticMembranePlateSection::sendSelf() - failed to send data\n";
const std::string receiveMessage = "ElasticMembranePlateSection::recvSelf() - failed to recv data\n";

Vector vectorOf(std::initializer_list<double> values) {
  Vector v(static_cast<int>(values.size()));
  int i = 0;
  for (double value : values) v(i++) = value;
  return v;
}

// The seven entries a section sends, as exact bits, read back from a memory channel.
Bits recordOf(Plenarix& section) {
  // A channel of its own for each call, so a test can take a record midway without reading or
  // overwriting what its own channel holds. The call still goes through sendSelf and therefore
  // creates or reuses the library's send record.
  zdx::MemoryChannel memory;
  Bits bits{};
  EXPECT_EQ(section.sendSelf(0, memory), 0);
  Vector record(7);
  EXPECT_EQ(memory.receiveVector(section.getDbTag(), 0, record, nullptr), 0);
  for (int i = 0; i < 7; ++i) bits[i] = bitsOf(record(i));
  return bits;
}

std::array<std::uint64_t, 8> deformationOf(Plenarix& section) {
  const Vector& strain = section.getDeformation();
  std::array<std::uint64_t, 8> bits{};
  EXPECT_EQ(strain.size, 8);
  // The size check above does not stop the function, so the second bound keeps a short vector from
  // being read past its end.
  for (int i = 0; i < 8 && i < strain.size; ++i) bits[i] = bitsOf(strain(i));
  return bits;
}

// Puts a hand-made record where a receive with (dbTag 0, commitTag) finds it.
void storeRecord(zdx::MemoryChannel& channel, int commitTag, const Vector& record) {
  ASSERT_EQ(channel.transmitVector(0, commitTag, record, nullptr), 0);
}

// A channel whose receive writes chosen entries and returns a chosen result; it can also replace
// the record's storage with one of another size, as a faulty host channel might.
class ScriptedChannel : public DataChannel {
 public:
  bool isDatastore() const override { return true; }
  int setUpConnection() override { return 0; }
  int transmitVector(int, int, const Vector&, const void*) override { return transmitResult; }
  int receiveVector(int, int, Vector& record, const void*) override {
    // A negative resizeTo leaves the size alone, which frees 0 to stand for a record made empty.
    if (resizeTo >= 0) {
      record = Vector(resizeTo);
    } else {
      for (int i = 0; i < 7; ++i) record(i) = entries[i];
    }
    // Returned in both cases, so a test can pair a resize with success or with failure.
    return receiveResult;
  }
  int transmitID(int, int, const ID&, const void*) override { return -1; }
  int receiveID(int, int, ID&, const void*) override { return -1; }

  std::array<double, 7> entries{};
  int transmitResult = 0;
  int receiveResult = 0;
  int resizeTo = -1;
};

// Owns one temporary directory: created on construction, removed with its contents on destruction.
// The path stays empty when creation failed, so users must check it, and the destructor then
// removes nothing.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plenarix-persist-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// Collects what the library reports while a test runs. The error stream binding and the failure
// plan are shared by the whole process, so TearDown undoes both: a plan left over would fail
// storage requests of the next test, and the library must not keep a pointer to messages once the
// fixture is gone.
class PlenarixPersistence : public ::testing::Test {
 protected:
  void SetUp() override { plenarix::bindErrorStream(&messages); }
  void TearDown() override {
    plenarix::storage::clearFailurePlan();
    plenarix::bindErrorStream(nullptr);
  }

  zdx::CapturingStream messages;
  ObjectBroker broker;
};

// A section with every field set to something else than the rows below use.
Plenarix placeholder() { return Plenarix(99, 1.5, 2.5, 0.125, 3.5, 4.5, 5.5); }

TEST_F(PlenarixPersistence, SendWritesTagAndConstantsInOrder) {
  Plenarix section(7, 30, 12, 0.25, 5, 0.2, 2.4);
  zdx::MemoryChannel channel;
  EXPECT_EQ(section.sendSelf(3, channel), 0);
  ASSERT_TRUE(channel.hasVector(0, 3));
  Vector record(7);
  ASSERT_EQ(channel.receiveVector(0, 3, record, nullptr), 0);
  const double h = 0.2;
  const double rho = 2.4;
  // The density itself is not sent: the last entry is the product h * rho, about 0.48, and must
  // match to the last bit.
  const double expected[7] = {7.0, 30, 12, 0.25, 5, 0.2, h * rho};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bitsOf(record(i)), bitsOf(expected[i])) << "entry " << i;
  EXPECT_EQ(messages.written(), "");
}

TEST_F(PlenarixPersistence, TransfersUseTheDbTagTheCommitTagAndNoPeer) {
  Plenarix section(7, 30, 12, 0.25, 5, 0.2, 2.4);
  zdx::MemoryChannel memory;
  // No failure is planned, so the wrapper passes calls on to the memory channel and notes their
  // arguments.
  zdx::FailingChannel channel(&memory);
  // 41 and -6 both differ from the database tag 0, so swapped arguments would show.
  EXPECT_EQ(section.sendSelf(41, channel), 0);
  // Nothing is stored under commit tag -6: the memory channel's own failure comes back.
  EXPECT_EQ(section.recvSelf(-6, channel, broker), zdx::ChannelResult::noRecord);
  ASSERT_EQ(channel.transmitCalls(), 1);
  ASSERT_EQ(channel.receiveCalls(), 1);
  EXPECT_EQ(channel.lastTransmit().dbTag, section.getDbTag());
  EXPECT_EQ(channel.lastTransmit().commitTag, 41);
  EXPECT_EQ(channel.lastTransmit().peer, nullptr);
  EXPECT_EQ(channel.lastTransmit().record->size, 7);
  EXPECT_EQ(channel.lastReceive().dbTag, section.getDbTag());
  EXPECT_EQ(channel.lastReceive().commitTag, -6);
  EXPECT_EQ(channel.lastReceive().peer, nullptr);
  EXPECT_EQ(channel.lastReceive().record->size, 7);
  // Send and receive records are two objects.
  EXPECT_NE(channel.lastTransmit().record, channel.lastReceive().record);
  EXPECT_EQ(channel.otherCalls(), 0);
  EXPECT_EQ(messages.written(), receiveMessage);
}

struct SectionRow {
  const char* name;
  int tag;
  double E1, E2, nu, G, h, rho;
};

// Edge values travel unchanged: signed zeros, NaN payloads, infinities, subnormals, the int limits,
// and a zero thickness (whose mass per unit area is zero, or NaN for an infinite density).
const SectionRow roundTripRows[] = {
    {"plain", 7, 30, 12, 0.25, 5, 0.2, 2.4},
    {"zero thickness", 3, 9, 18, 0.5, 3, 0.0, 2.5},
    {"zero thickness, infinite density", 4, 9, 18, 0.5, 3, 0.0, inf},
    {"negative zeros", -5, -0.0, -0.0, -0.0, -0.0, -0.0, 1.0},
    {"non-finite", INT_MAX, inf, -inf, qnan, fromBits(0x7ff8000000000abcULL), fromBits(0xfff8000000000001ULL),
     2.0},
    {"extremes", INT_MIN, 5e-324, std::numeric_limits<double>::max(), -std::numeric_limits<double>::min(), 1e-310,
     0.1, 3.0},
    {"tag zero", 0, 2e11, 7e10, 0.3, 8e10, 0.012, 7850},
};

enum class ChannelKind { memory, file };
void PrintTo(ChannelKind kind, std::ostream* out) {
  *out << (kind == ChannelKind::memory ? "memory channel" : "file channel");
}

class PlenarixPersistenceChannel : public PlenarixPersistence, public ::testing::WithParamInterface<ChannelKind> {
 protected:
  void SetUp() override {
    PlenarixPersistence::SetUp();
    if (GetParam() == ChannelKind::memory) {
      channel = std::make_unique<zdx::MemoryChannel>();
    } else {
      // With an empty path the database would be placed at /db, outside the temporary directory.
      ASSERT_FALSE(scratch.path.empty());
      auto file = std::make_unique<zdx::FileChannel>(scratch.path + "/db");
      ASSERT_EQ(file->setUpConnection(), 0);
      channel = std::move(file);
    }
  }

  // Declared before channel and so destroyed after it: the channel is gone before its directory is
  // removed.
  ScratchDirectory scratch;
  std::unique_ptr<DataChannel> channel;
};

TEST_P(PlenarixPersistenceChannel, RoundTripArrivesBitForBit) {
  int commitTag = 0;
  for (const SectionRow& row : roundTripRows) {
    SCOPED_TRACE(row.name);
    Plenarix sent(row.tag, row.E1, row.E2, row.nu, row.G, row.h, row.rho);
    Plenarix received = placeholder();
    // The record carries no deformation, so the receiver must keep its own. Infinity, NaN, a
    // subnormal and -0 would show if it were recomputed or cleared.
    const Vector strain = vectorOf({1, -2, 3, -0.0, 5e-324, inf, qnan, 8});
    ASSERT_EQ(received.setTrialSectionDeformation(strain), 0);
    const auto strainBefore = deformationOf(received);

    // The channel lives through the whole loop, so each row needs its own commit tag to avoid
    // reading an earlier record.
    ++commitTag;
    ASSERT_EQ(sent.sendSelf(commitTag, *channel), 0);
    ASSERT_EQ(received.recvSelf(commitTag, *channel, broker), 0);

    EXPECT_EQ(received.getTag(), row.tag);
    EXPECT_EQ(recordOf(received), recordOf(sent));
    // The mass per unit area is the sender's own, not recomputed from a density.
    EXPECT_EQ(bitsOf(received.getAreaDensity()), bitsOf(sent.getAreaDensity()));
    EXPECT_EQ(deformationOf(received), strainBefore);
    EXPECT_EQ(received.getDbTag(), 0);
    EXPECT_EQ(received.getClassTag(), 0);
  }
  EXPECT_EQ(messages.written(), "");
}

TEST_P(PlenarixPersistenceChannel, MissingRecordFailsAndChangesNothing) {
  Plenarix section = placeholder();
  const Bits before = recordOf(section);
  const int result = section.recvSelf(1234, *channel, broker);
  EXPECT_EQ(result, zdx::ChannelResult::noRecord);
  EXPECT_EQ(messages.written(), receiveMessage);
  EXPECT_EQ(section.getTag(), 99);
  EXPECT_EQ(recordOf(section), before);
}

INSTANTIATE_TEST_SUITE_P(Channels, PlenarixPersistenceChannel,
                         ::testing::Values(ChannelKind::memory, ChannelKind::file),
                         [](const ::testing::TestParamInfo<ChannelKind>& row) {
                           return row.param == ChannelKind::memory ? "Memory" : "File";
                         });

// With zero thickness no finite density gives 3.5. Turning the value into a density and back would
// lose it: 3.5 / 0 is infinite, and 0 * inf is NaN.
TEST_F(PlenarixPersistence, ReceivedMassPerUnitAreaIsTakenAsIs) {
  struct Row {
    const char* name;
    double h, rhoH;
  };
  const Row rows[] = {
      {"zero thickness", 0.0, 3.5},
      {"negative zero thickness", -0.0, -2.25},
      {"not h times a density", 2.0, 3.0},
      {"NaN", 1.0, fromBits(0x7ff800000000beefULL)},
  };
  zdx::MemoryChannel channel;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    storeRecord(channel, 5, vectorOf({8, 1, 2, 0.25, 3, row.h, row.rhoH}));
    Plenarix section = placeholder();
    ASSERT_EQ(section.recvSelf(5, channel, broker), 0);
    EXPECT_EQ(bitsOf(section.getAreaDensity()), bitsOf(row.rhoH));
    EXPECT_EQ(recordOf(section)[6], bitsOf(row.rhoH));
  }
}

TEST_F(PlenarixPersistence, ReceivedTagIsTruncatedTowardZero) {
  struct Row {
    double entry;
    int tag;
  };
  const Row rows[] = {
      {12.9, 12},
      {-12.9, -12},
      {0.99, 0},
      {-0.99, 0},
      {-0.0, 0},
      {5e-324, 0},
      {2147483647.0, INT_MAX},
      {2147483647.9, INT_MAX},
      {-2147483648.0, INT_MIN},
      {-2147483648.9, INT_MIN},
  };
  zdx::MemoryChannel channel;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    storeRecord(channel, 1, vectorOf({row.entry, 1, 2, 0.25, 3, 0.5, 0.75}));
    Plenarix section = placeholder();
    EXPECT_EQ(section.recvSelf(1, channel, broker), 0);
    EXPECT_EQ(section.getTag(), row.tag);
  }
  EXPECT_EQ(messages.written(), "");
}

TEST_F(PlenarixPersistence, ReceivedTagWithoutAnIntValueIsRefused) {
  // None of these has an int value after truncation. 2147483648 is INT_MAX + 1 and -2147483649 is
  // INT_MIN - 1; both are exact as doubles and so probe the limits from just outside. NaN is tried
  // with either sign.
  const double entries[] = {qnan, -qnan, inf, -inf, 2147483648.0, -2147483649.0, 1e300, -1e19};
  zdx::MemoryChannel channel;
  for (double entry : entries) {
    SCOPED_TRACE(entry);
    messages.clear();
    storeRecord(channel, 2, vectorOf({entry, 1, 2, 0.25, 3, 0.5, 0.75}));
    Plenarix section = placeholder();
    ASSERT_EQ(section.setTrialSectionDeformation(vectorOf({1, 2, 3, 4, 5, 6, 7, 8})), 0);
    const Bits before = recordOf(section);
    const auto strainBefore = deformationOf(section);
    EXPECT_EQ(section.recvSelf(2, channel, broker), -1);
    EXPECT_EQ(messages.written(), receiveMessage);
    EXPECT_EQ(section.getTag(), 99);
    EXPECT_EQ(recordOf(section), before);
    EXPECT_EQ(deformationOf(section), strainBefore);
  }
}

TEST_F(PlenarixPersistence, FailedTransmitIsReportedAndPassedThrough) {
  // Several values show that the result is neither replaced by -1 nor negated on the way: INT_MIN
  // has no positive counterpart in an int.
  const int results[] = {-1, -2, -17, INT_MIN};
  for (int failure : results) {
    SCOPED_TRACE(failure);
    messages.clear();
    // Created without a channel behind it; the planned result is all the call has to return.
    zdx::FailingChannel channel;
    channel.failTransmit(failure);
    Plenarix section(7, 30, 12, 0.25, 5, 0.2, 2.4);
    const Bits before = recordOf(section);
    EXPECT_EQ(section.sendSelf(2, channel), failure);
    EXPECT_EQ(channel.transmitCalls(), 1);
    EXPECT_EQ(messages.written(), sendMessage);
    EXPECT_EQ(section.getTag(), 7);
    EXPECT_EQ(recordOf(section), before);
  }
}

TEST_F(PlenarixPersistence, FailedReceiveIsReportedPassedThroughAndChangesNothing) {
  const int results[] = {-1, -3, -100, INT_MIN};
  for (int failure : results) {
    SCOPED_TRACE(failure);
    // The record the channel would deliver is there; only the channel's answer says no.
    zdx::MemoryChannel memory;
    storeRecord(memory, 4, vectorOf({8, 1, 2, 0.25, 3, 0.5, 0.75}));
    zdx::FailingChannel channel(&memory);
    channel.failReceive(failure);
    Plenarix section = placeholder();
    ASSERT_EQ(section.setTrialSectionDeformation(vectorOf({1, 2, 3, 4, 5, 6, 7, 8})), 0);
    const Bits before = recordOf(section);
    const auto strainBefore = deformationOf(section);
    messages.clear();
    EXPECT_EQ(section.recvSelf(4, channel, broker), failure);
    EXPECT_EQ(channel.receiveCalls(), 1);
    EXPECT_EQ(messages.written(), receiveMessage);
    EXPECT_EQ(section.getTag(), 99);
    EXPECT_EQ(recordOf(section), before);
    EXPECT_EQ(bitsOf(section.getAreaDensity()), before[6]);
    EXPECT_EQ(deformationOf(section), strainBefore);
  }
}

TEST_F(PlenarixPersistence, EachMessageIsOneTextWrite) {
  zdx::FailingChannel channel;
  channel.failTransmit(-1);
  channel.failReceive(-1);
  Plenarix section = placeholder();
  section.sendSelf(0, channel);
  section.recvSelf(0, channel, broker);
  // A message put together from several writes would give more than two calls here and fail, even
  // though the text written would be the same.
  const std::vector<zdx::StreamCall> expected = {{"write", {"text", sendMessage}},
                                                 {"write", {"text", receiveMessage}}};
  EXPECT_EQ(messages.calls(), expected);
}

// Only a negative channel result counts as a failure. 56 and 3 come back as they are, not as 0,
// and the received entries are taken over.
TEST_F(PlenarixPersistence, PositiveChannelResultsArePassedThroughAsSuccess) {
  ScriptedChannel channel;
  channel.transmitResult = 56;
  channel.receiveResult = 3;
  // The tag 21.5 is kept as 21, so the record sent afterwards starts with 21.0, not 21.5.
  channel.entries = {21.5, 1, 2, 0.25, 3, 0.5, 0.75};
  Plenarix section = placeholder();
  EXPECT_EQ(section.sendSelf(0, channel), 56);
  EXPECT_EQ(section.recvSelf(0, channel, broker), 3);
  EXPECT_EQ(section.getTag(), 21);
  EXPECT_EQ(recordOf(section),
            (Bits{bitsOf(21.0), bitsOf(1), bitsOf(2), bitsOf(0.25), bitsOf(3), bitsOf(0.5), bitsOf(0.75)}));
  EXPECT_EQ(messages.written(), "");
}

// The channel's own failure comes first: size 2 with result -4 gives -4, while a wrong size with
// result 0 gives -1. Without the size check a receive that claims success with three entries would
// make the section read four that are not there.
TEST_F(PlenarixPersistence, ChannelThatResizesTheRecordIsRefused) {
  struct Row {
    const char* name;
    int size;
    int channelResult;
    int expected;
  };
  const Row rows[] = {
      {"shorter, success", 3, 0, -1},
      {"empty, success", 0, 0, -1},
      {"longer, success", 9, 0, -1},
      {"shorter, failure", 2, -4, -4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    messages.clear();
    ScriptedChannel faulty;
    faulty.resizeTo = row.size;
    faulty.receiveResult = row.channelResult;
    Plenarix section = placeholder();
    const Bits before = recordOf(section);
    EXPECT_EQ(section.recvSelf(0, faulty, broker), row.expected);
    EXPECT_EQ(messages.written(), receiveMessage);
    EXPECT_EQ(section.getTag(), 99);
    EXPECT_EQ(recordOf(section), before);

    // The record has its seven entries again: a sound channel is served as before.
    zdx::MemoryChannel memory;
    storeRecord(memory, 0, vectorOf({31, 1, 2, 0.25, 3, 0.5, 0.75}));
    messages.clear();
    EXPECT_EQ(section.recvSelf(0, memory, broker), 0);
    EXPECT_EQ(section.getTag(), 31);
    EXPECT_EQ(messages.written(), "");
  }
}

TEST_F(PlenarixPersistence, EvaluationFollowsTheReceivedConstants) {
  Plenarix source(1, 9, 18, 0.5, 3, 1, 2);
  Plenarix target = placeholder();
  const Vector ones = vectorOf({1, 1, 1, 1, 1, 1, 1, 1});
  ASSERT_EQ(source.setTrialSectionDeformation(ones), 0);
  // The strain is set before the receive, so the target must evaluate its old strain with its new
  // constants.
  ASSERT_EQ(target.setTrialSectionDeformation(ones), 0);
  // Copies, because the getters return references to storage that later evaluations may overwrite.
  const Vector expectedResultant = source.getResultant();
  const Matrix expectedTangent = source.getSectionTangent();

  zdx::MemoryChannel channel;
  ASSERT_EQ(source.sendSelf(0, channel), 0);
  ASSERT_EQ(target.recvSelf(0, channel, broker), 0);

  const Vector& resultant = target.getResultant();
  ASSERT_EQ(resultant.size, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(resultant(i)), bitsOf(expectedResultant(i))) << i;
  // nu * E2 / E1 = 0.5 * 18 / 9 = 1, so the divisor is 1 - 0.5 * 1 = 0.5. The two terms are 9 /
  // 0.5 = 18 and 0.5 * 18 / 0.5 = 18, and unit strains add them to 36.
  EXPECT_EQ(bitsOf(resultant(0)), bitsOf(36.0));
  const Matrix& tangent = target.getSectionTangent();
  ASSERT_EQ(tangent.elementCount, expectedTangent.elementCount);
  for (int i = 0; i < tangent.elementCount; ++i) {
    EXPECT_EQ(bitsOf(tangent.data[i]), bitsOf(expectedTangent.data[i])) << i;
  }
}

// Copies share their section's constants; a receive changes the receiving section's only. A copy
// made before keeps the constants it was made with, whichever of the two is received into, and
// without storage for the new constants the receive fails and changes nothing.
TEST_F(PlenarixPersistence, CopiesMadeBeforeAReceiveKeepTheirConstants) {
  Plenarix sent(5, 9, 18, 0.5, 3, 1, 2);
  const Bits sentRecord = recordOf(sent);
  {
    // The library's receive record is created by the first receive (of the process, when this
    // test runs alone), so that the planned failure below meets the block of the constants.
    zdx::MemoryChannel first;
    ASSERT_EQ(sent.sendSelf(0, first), 0);
    Plenarix warm = placeholder();
    ASSERT_EQ(warm.recvSelf(0, first, broker), 0);
  }
  // Both directions are tried because the section and its copy start with the same constants, and
  // neither may count as their owner.
  for (const bool intoCopy : {false, true}) {
    SCOPED_TRACE(intoCopy ? "received into the copy" : "received into the section");
    Plenarix section(1, 30, 12, 0.25, 5, 0.2, 2.4);
    const Bits before = recordOf(section);
    Plenarix* copy = static_cast<Plenarix*>(section.clone());
    Plenarix& receiving = intoCopy ? *copy : section;
    Plenarix& keeping = intoCopy ? section : *copy;

    zdx::MemoryChannel channel;
    ASSERT_EQ(sent.sendSelf(0, channel), 0);
    // Planned after the send, so the failure falls on the receive, which needs a new block while
    // the old one is shared. The old block must stay in place until the new one exists, or a
    // failed receive would leave the section without constants.
    plenarix::storage::planFailure(0, 1);
    EXPECT_EQ(receiving.recvSelf(0, channel, broker), -1);
    plenarix::storage::clearFailurePlan();
    EXPECT_EQ(messages.written(), receiveMessage);
    EXPECT_EQ(recordOf(receiving), before);
    messages.clear();

    // The record is still in the channel, so the same receive can be repeated and now succeeds.
    ASSERT_EQ(receiving.recvSelf(0, channel, broker), 0);
    EXPECT_EQ(recordOf(receiving), sentRecord);
    EXPECT_EQ(recordOf(keeping), before);
    // It evaluates as a section made with the old constants does.
    Plenarix old(1, 30, 12, 0.25, 5, 0.2, 2.4);
    const Vector e = vectorOf({1e-3, -2e-4, 3e-4, 1, 2, 3, 4, 5});
    ASSERT_EQ(keeping.setTrialSectionDeformation(e), 0);
    ASSERT_EQ(old.setTrialSectionDeformation(e), 0);
    const Vector expected = old.getResultant();
    const Vector& got = keeping.getResultant();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(got(i)), bitsOf(expected(i))) << i;
    // In the first pass the copy is the last user of the old constants, in the second of the newly
    // received ones. Deleting it must not touch the block the section uses.
    delete copy;
    // What is left of the pair still answers with its own constants.
    if (!intoCopy) {
      EXPECT_EQ(recordOf(section), sentRecord);
    }
  }
  EXPECT_EQ(messages.written(), "");
}

TEST_F(PlenarixPersistence, RecordsAreReusedWithoutAStorageRequest) {
  zdx::MemoryChannel channel;
  Plenarix a(1, 30, 12, 0.25, 5, 0.2, 2.4);
  Plenarix b(2, 9, 18, 0.5, 3, 1, 2);
  // The first calls may create the two records.
  ASSERT_EQ(a.sendSelf(0, channel), 0);
  ASSERT_EQ(b.recvSelf(0, channel, broker), 0);
  // Counting starts once both records exist. Neither section shares its constants with a copy, so
  // a receive needs no new block for them and the count must stand still.
  plenarix::storage::countRequests(true);
  const long requests = plenarix::storage::requestCount();
  // The roles are swapped from the exchange above, which shows that the records do not belong to
  // one section.
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(b.sendSelf(i, channel), 0);
    ASSERT_EQ(a.recvSelf(i, channel, broker), 0);
  }
  EXPECT_EQ(plenarix::storage::requestCount(), requests);
  plenarix::storage::countRequests(false);
}

// Each record is created once per process, so its failed creation is reached in a fresh process:
// the threadsafe style runs the statement in a new copy of this program that has made no call yet.
// The child reports what it saw by its exit status: 0 when everything held.
class PlenarixPersistenceDeathTest : public PlenarixPersistence {
 protected:
  // This runs in the child process too, so nothing here may send or receive: that would create the
  // record before the planned failure.
  void SetUp() override {
    PlenarixPersistence::SetUp();
    // The style is a flag for the whole process, so it is kept here and put back in TearDown.
    previousStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override {
    GTEST_FLAG_SET(death_test_style, previousStyle);
    PlenarixPersistence::TearDown();
  }

  std::string previousStyle;
};

int sendWithoutRecordStorage(zdx::CapturingStream& messages) {
  zdx::MemoryChannel memory;
  zdx::FailingChannel channel(&memory);
  Plenarix section(7, 30, 12, 0.25, 5, 0.2, 2.4);
  messages.clear();
  // Planned after the section is made, so the failure meets the request for the send record and
  // not the section's own constants.
  plenarix::storage::planFailure(0, 1);
  const int first = section.sendSelf(0, channel);
  plenarix::storage::clearFailurePlan();
  // The plan is gone, yet this call must fail as well: creation is tried once per process, so a
  // missing record stays missing. That is why the Vector message is expected once below and the
  // send message twice.
  const int second = section.sendSelf(0, channel);
  if (first != -1 || second != -1) return 1;
  if (messages.written() !=
      "Vector::Vector(int) - out of memory creating vector of size 7\n" + sendMessage + sendMessage) {
    std::fprintf(stderr, "messages: [%s]\n", messages.written().c_str());
    return 2;
  }
  if (channel.transmitCalls() != 0 || memory.recordCount() != 0) return 3;
  return 0;
}

int receiveWithoutRecordStorage(zdx::CapturingStream& messages) {
  zdx::MemoryChannel memory;
  // Stored before the failure is planned, so that a record is waiting and a receive that went
  // ahead in spite of the failure would be seen.
  if (memory.transmitVector(0, 0, vectorOf({8, 1, 2, 0.25, 3, 0.5, 0.75}), nullptr) != 0) return 4;
  zdx::FailingChannel channel(&memory);
  Plenarix section(7, 30, 12, 0.25, 5, 0.2, 2.4);
  ObjectBroker broker;
  messages.clear();
  plenarix::storage::planFailure(0, 1);
  const int first = section.recvSelf(0, channel, broker);
  plenarix::storage::clearFailurePlan();
  const int second = section.recvSelf(0, channel, broker);
  if (first != -1 || second != -1) return 1;
  if (messages.written() !=
      "Vector::Vector(int) - out of memory creating vector of size 7\n" + receiveMessage + receiveMessage) {
    std::fprintf(stderr, "messages: [%s]\n", messages.written().c_str());
    return 2;
  }
  if (channel.receiveCalls() != 0) return 3;
  // Tag 8 or a mass of 0.75 would mean that the waiting record had been taken over.
  if (section.getTag() != 7 || section.getAreaDensity() != 0.2 * 2.4) return 5;
  return 0;
}

TEST_F(PlenarixPersistenceDeathTest, SendRecordWithoutStorageFailsWithoutTouchingTheChannel) {
  // Only the child evaluates the statement. _Exit turns the function's result into the exit status
  // without running destructors or exit handlers; a status other than 0 fails the test and tells
  // which check did not hold.
  EXPECT_EXIT(std::_Exit(sendWithoutRecordStorage(messages)), ::testing::ExitedWithCode(0), "");
}

TEST_F(PlenarixPersistenceDeathTest, ReceiveRecordWithoutStorageFailsAndChangesNothing) {
  EXPECT_EXIT(std::_Exit(receiveWithoutRecordStorage(messages)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
