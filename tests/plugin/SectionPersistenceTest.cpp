// Sections of the loaded plug-in sent and rebuilt through the host's own data channels.
#include <stdlib.h>

#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "host/ChannelRecord.h"
#include "host/testing/FailingChannel.h"
#include "host/FileChannel.h"
#include "host/MemoryChannel.h"

namespace plugintest {
namespace {

namespace fs = std::filesystem;

using Bits = std::array<std::uint64_t, 7>;

// Tests compare these with everything on the stream, so a second message or a missing newline
// fails them.
const std::string sendFailure = "ElasticMembranePlateSection::sendSelf() - failed to send data\n";
const std::string receiveFailure = "ElasticMembranePlateSection::recvSelf() - failed to recv data\n";

// What a section sends, as exact bits: tag, E1, E2, nu, G, h, rhoH.
Bits recordOf(zdx::Section& section) {
  // The record is read back from a channel private to this call, so commit tag 0 never mixes with
  // records of the channel under test.
  zdx::MemoryChannel memory;
  Bits result{};
  EXPECT_EQ(section.sendSelf(0, memory), 0);
  Vector record(7);
  EXPECT_EQ(memory.receiveVector(section.getDbTag(), 0, record, nullptr), 0);
  // Bits rather than doubles are compared: a NaN then equals itself, and -0 differs from 0.
  for (int i = 0; i < 7; ++i) result[i] = bits(record(i));
  return result;
}

std::vector<std::uint64_t> deformationBits(zdx::Section& section) {
  std::vector<std::uint64_t> result;
  for (double value : entriesOf(section.getDeformation())) result.push_back(bits(value));
  return result;
}

enum class Kind { memory, file };
void PrintTo(Kind kind, std::ostream* out) { *out << (kind == Kind::memory ? "memory channel" : "file channel"); }

class SectionPersistence : public PluginTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it must be checked before
    // going on.
    if (HasFatalFailure()) return;
    passBanner();
    std::string pattern = (fs::temp_directory_path() / "plenarix-plugin-db-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Set only once the directory exists, so that TearDown never removes a path this test did not
    // create.
    scratch = pattern;
    if (GetParam() == Kind::memory) {
      channel = std::make_unique<zdx::MemoryChannel>();
    } else {
      auto file = std::make_unique<zdx::FileChannel>(scratch + "/sections");
      // Checked before the pointer moves into the base-class member. A failure leaves channel
      // null, and GoogleTest then skips the test body, which would use it.
      ASSERT_EQ(file->setUpConnection(), 0);
      channel = std::move(file);
    }
  }

  void TearDown() override {
    std::error_code ignored;
    if (!scratch.empty()) fs::remove_all(scratch, ignored);
    PluginTest::TearDown();
  }

  // A section whose every field differs from the rows' values.
  std::unique_ptr<zdx::Section> placeholder() {
    // Thickness 4.5 and density 5.5 make the last entry sent 4.5 * 5.5 = 24.75.
    auto section = make({"99", "1.5", "2.5", "0.125", "3.5", "4.5", "5.5"});
    EXPECT_NE(section, nullptr);
    return section;
  }

  // Puts a hand-made record where a receive with (dbTag 0, commitTag) finds it.
  void storeRecord(int commitTag, const std::vector<double>& entries) {
    ASSERT_EQ(channel->transmitVector(0, commitTag, vectorOf(entries), nullptr), 0);
  }

  std::string scratch;
  std::unique_ptr<DataChannel> channel;
  ObjectBroker broker;
};

// Section commands, after "section Plenarix". Doubles travel in their shortest exact form.
const std::vector<std::vector<std::string>> roundTripCommands = {
    {"7", "30", "12", "0.25", "5", "0.2", "2.4"},
    {"3", "9", "18", "0.5", "3", "0", "2.5"},   // zero thickness: rhoH 0
    {"4", "9", "18", "0.5", "3", "0", "inf"},   // zero thickness, infinite density: rhoH NaN
    {"-5", "-0", "-0", "-0", "-0", "-0", "1"},  // signed zeros
    {"2147483647", "inf", "-inf", "nan", "1e308", "5e-324", "2"},
    {"-2147483648", "0.1", "1e-310", "-2.2250738585072014e-308", "8e10", "0.012"},  // no density
};

// Covers what a receive takes over (tag, constants, mass per unit area) and what it leaves alone
// (trial deformation, database tag, class tag).
TEST_P(SectionPersistence, RoundTripArrivesBitForBit) {
  int commitTag = 0;
  for (const auto& commandWords : roundTripCommands) {
    SCOPED_TRACE(commandWords[0]);
    auto sent = make(commandWords);
    auto received = placeholder();
    ASSERT_NE(sent, nullptr);
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(received->setTrialSectionDeformation(vectorOf({1, -2, 3, -0.0, 5, 6, 7, 8})), 0);
    const auto strainBefore = deformationBits(*received);

    // A commit tag per row keeps one row from receiving the record of another.
    ++commitTag;
    ASSERT_EQ(sent->sendSelf(commitTag, *channel), 0);
    ASSERT_EQ(received->recvSelf(commitTag, *channel, broker), 0);
    EXPECT_EQ(received->getTag(), sent->getTag());
    EXPECT_EQ(recordOf(*received), recordOf(*sent));
    // In the third row this is 0 * inf = NaN, which == would call unequal to itself.
    EXPECT_TRUE(sameBits(received->getAreaDensity(), sent->getAreaDensity()));
    EXPECT_EQ(deformationBits(*received), strainBefore);
    EXPECT_EQ(received->getDbTag(), 0);
    EXPECT_EQ(received->getClassTag(), 0);
  }
  EXPECT_EQ(stream.written(), "");
}

TEST_P(SectionPersistence, RebuiltSectionEvaluatesAsTheOriginal) {
  auto original = make(workedExample);
  auto rebuilt = placeholder();
  ASSERT_NE(original, nullptr);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(original->sendSelf(1, *channel), 0);
  ASSERT_EQ(rebuilt->recvSelf(1, *channel, broker), 0);
  ASSERT_EQ(rebuilt->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0))), 0);
  const std::vector<double> s = entriesOf(rebuilt->getResultant());
  // Under unit strains the membrane entries are sums of tangent terms: 18 + 18 = 36 and 18 + 36 =
  // 54. The signs of the zeros count, since the comparison is by bits.
  const double expected[8] = {36.0, 54.0, 3.0, -0.0, -0.0, -0.0, 0.0, 0.0};
  ASSERT_EQ(s.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameBits(s[i], expected[i])) << "entry " << i;
  const Matrix& k = rebuilt->getSectionTangent();
  ASSERT_EQ(k.rows, 8);
  EXPECT_TRUE(sameBits(k.data[0], 18.0));
  EXPECT_TRUE(sameBits(k.data[4 * 8 + 3], -0.5));
}

// The tag travels as a double. 12.9 becomes 12 and -12.9 becomes -12, which neither floor nor
// rounding would give; 2147483647.5 still fits once its fraction is dropped.
TEST_P(SectionPersistence, ReceivedTagIsTruncatedTowardZero) {
  const struct {
    double entry;
    int tag;
  } rows[] = {{12.9, 12}, {-12.9, -12}, {-0.0, 0}, {2147483647.5, INT_MAX}, {-2147483648.5, INT_MIN}};
  int commitTag = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    storeRecord(++commitTag, {row.entry, 1, 2, 0.25, 3, 0.5, 0.75});
    auto section = placeholder();
    ASSERT_EQ(section->recvSelf(commitTag, *channel, broker), 0);
    EXPECT_EQ(section->getTag(), row.tag);
    EXPECT_TRUE(sameBits(section->getAreaDensity(), 0.75));
  }
  EXPECT_EQ(stream.written(), "");
}

TEST_P(SectionPersistence, ReceivedTagWithoutAnIntValueIsRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  // 2147483648 and -2147483649 are the first whole numbers outside the int range. Converting them,
  // a NaN or an infinity to int is undefined behaviour in C++, so the range must be checked before
  // the conversion.
  const double entries[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 2147483648.0, -2147483649.0};
  int commitTag = 0;
  for (double entry : entries) {
    SCOPED_TRACE(entry);
    stream.clear();
    storeRecord(++commitTag, {entry, 1, 2, 0.25, 3, 0.5, 0.75});
    auto section = placeholder();
    // The other six entries of the record are usable, yet a refused tag must keep them out as
    // well.
    const Bits before = recordOf(*section);
    EXPECT_EQ(section->recvSelf(commitTag, *channel, broker), -1);
    EXPECT_EQ(stream.written(), receiveFailure);
    EXPECT_EQ(section->getTag(), 99);
    EXPECT_EQ(recordOf(*section), before);
  }
}

TEST_P(SectionPersistence, FailedTransfersAreReportedAndPassedThrough) {
  auto section = placeholder();
  ASSERT_NE(section, nullptr);
  ASSERT_EQ(section->setTrialSectionDeformation(vectorOf({8, 7, 6, 5, 4, 3, 2, 1})), 0);
  const Bits before = recordOf(*section);
  const auto strainBefore = deformationBits(*section);
  // The record really exists under commit tag 6, so only the planned answers can make the next two
  // calls fail.
  storeRecord(6, {1, 2, 3, 0.25, 5, 6, 7});
  zdx::FailingChannel failing(channel.get());

  // -5 and -9 differ from the section's own -1, so a result that is replaced instead of passed on
  // is noticed.
  failing.failTransmit(-5);
  EXPECT_EQ(section->sendSelf(6, failing), -5);
  EXPECT_EQ(stream.written(), sendFailure);

  stream.clear();
  failing.failReceive(-9);
  EXPECT_EQ(section->recvSelf(6, failing, broker), -9);
  EXPECT_EQ(stream.written(), receiveFailure);
  EXPECT_EQ(section->getTag(), 99);
  EXPECT_EQ(recordOf(*section), before);
  EXPECT_EQ(deformationBits(*section), strainBefore);
  EXPECT_EQ(failing.otherCalls(), 0);

  // The channel's own failure comes back unchanged as well.
  stream.clear();
  EXPECT_EQ(section->recvSelf(404, *channel, broker), zdx::ChannelResult::noRecord);
  EXPECT_EQ(stream.written(), receiveFailure);
  EXPECT_EQ(recordOf(*section), before);
}

// The returned text becomes a test name suffix, which may hold only letters, digits and
// underscores; PrintTo's text with its blank would not do.
INSTANTIATE_TEST_SUITE_P(Channels, SectionPersistence, ::testing::Values(Kind::memory, Kind::file),
                         [](const ::testing::TestParamInfo<Kind>& row) {
                           return row.param == Kind::memory ? "Memory" : "File";
                         });

// The file database, altered on disk between the send and the receive.
class SectionFileDatabase : public SectionPersistence {};

// The stream buffer iterator does not skip blanks. A file that cannot be opened gives an empty
// vector, which the caller's size check catches.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_P(SectionFileDatabase, DamagedRecordFileIsRefusedAndChangesNothing) {
  // The cast holds because this suite is instantiated for the file channel only; with a memory
  // channel it would be undefined behaviour.
  auto& database = static_cast<zdx::FileChannel&>(*channel);
  auto sent = make({"7", "30", "12", "0.25", "5", "0.2", "2.4"});
  ASSERT_NE(sent, nullptr);
  ASSERT_EQ(sent->sendSelf(3, database), 0);
  const std::string path = database.recordPath(zdx::RecordKind::doubles, 0, 3);
  const std::vector<unsigned char> whole = readFile(path);
  // A header of 24 bytes, seven doubles of 8 bytes and a checksum of 8 make 88. The offsets below
  // rely on it.
  ASSERT_EQ(whole.size(), 24u + 56u + 8u);

  struct Row {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  // Inverts one bit in a copy of the file. Offset 24 + 6 = 30 lies in the first double, the tag;
  // 24 + 5 * 8 + 7 = 71 is the last byte of the sixth, h; 88 - 3 = 85 lies in the checksum.
  auto flipped = [&](std::size_t at) {
    auto bytes = whole;
    bytes[at] ^= 0x10;
    return bytes;
  };
  const Row rows[] = {
      {"truncated to its header", std::vector<unsigned char>(whole.begin(), whole.begin() + 24)},
      {"last byte cut", std::vector<unsigned char>(whole.begin(), whole.end() - 1)},
      {"empty", {}},
      {"tag byte flipped", flipped(24 + 6)},
      {"h byte flipped", flipped(24 + 5 * 8 + 7)},
      {"count byte flipped", flipped(16)},
      {"checksum byte flipped", flipped(whole.size() - 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(path, row.bytes);
    auto section = placeholder();
    const Bits before = recordOf(*section);
    stream.clear();
    EXPECT_EQ(section->recvSelf(3, database, broker), zdx::ChannelResult::corrupt);
    EXPECT_EQ(stream.written(), receiveFailure);
    EXPECT_EQ(section->getTag(), 99);
    EXPECT_EQ(recordOf(*section), before);
  }

  // Put back whole, the record reads again, from a channel opened afresh.
  writeFile(path, whole);
  // A second channel on the same directory, so the record must come from the file and not from
  // state the first channel holds.
  zdx::FileChannel reopened(database.directory());
  auto section = placeholder();
  stream.clear();
  ASSERT_EQ(section->recvSelf(3, reopened, broker), 0);
  EXPECT_EQ(recordOf(*section), recordOf(*sent));
  EXPECT_EQ(stream.written(), "");
}

INSTANTIATE_TEST_SUITE_P(Disk, SectionFileDatabase, ::testing::Values(Kind::file),
                         [](const ::testing::TestParamInfo<Kind>&) { return std::string("File"); });

}  // namespace
}  // namespace plugintest
