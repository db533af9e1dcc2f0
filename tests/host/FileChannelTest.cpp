// The file database: its records outlive the channel, are written atomically, and are refused
// when the file on disk was truncated, extended or altered.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/ChannelRecord.h"
#include "host/FileChannel.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace {

namespace fs = std::filesystem;

// Values are compared by their bits, so that a changed zero sign or NaN would show as well.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Turns a plain list into the Vector type that the channel transmits; an entry's index stays the
// same.
Vector vectorOf(const std::vector<double>& values) {
  Vector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.size; ++i) v(i) = values[static_cast<std::size_t>(i)];
  return v;
}

std::vector<std::uint64_t> bitsOf(const Vector& v) {
  std::vector<std::uint64_t> bits;
  for (int i = 0; i < v.size; ++i) bits.push_back(bitsOf(v(i)));
  return bits;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, so callers check the size or rely on the record having been stored.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file: trunc drops the old contents, so a shorter byte list leaves no old tail
// behind.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The seven entries of a section record: tag, E1, E2, nu, G, h, rhoH.
const std::vector<double> sectionRecord = {7, 30, 12, 0.25, 5, 0.2, 0.48};

class FileChannelTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the string itself and creates that directory, which gives each
  // test its own scratch space. The db directory below it is only named here; setUpConnection has
  // to create it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zdx-filedb-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    directory = scratch + "/db";
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot turn into an
    // exception during teardown.
    fs::remove_all(scratch, ignored);
  }

  // A record stored by one channel, whose file the test may then alter.
  std::string storeSectionRecord(int dbTag, int commitTag) {
    // The channel ends with this method, so a later receive can get the record only from the file.
    // The checks are EXPECT because ASSERT cannot be used in a method that returns a value.
    zdx::FileChannel channel(directory);
    EXPECT_EQ(channel.setUpConnection(), 0);
    EXPECT_EQ(channel.transmitVector(dbTag, commitTag, vectorOf(sectionRecord), nullptr), 0);
    return channel.recordPath(zdx::RecordKind::doubles, dbTag, commitTag);
  }

  // What a fresh channel makes of the stored record: its result, with the target checked to be
  // untouched whenever the result is a failure.
  int receiveSectionRecord(int dbTag, int commitTag) {
    zdx::FileChannel channel(directory);
    Vector target(7);
    // The value -1.5 does not occur in the record, so even a single entry written before a failure
    // would change the bits compared below.
    for (int i = 0; i < 7; ++i) target(i) = -1.5;
    const auto before = bitsOf(target);
    const int result = channel.receiveVector(dbTag, commitTag, target, nullptr);
    // Failure codes are negative, and 0 means that the target now holds the section record bit for
    // bit.
    if (result < 0) {
      EXPECT_EQ(bitsOf(target), before);
    } else {
      EXPECT_EQ(bitsOf(target), bitsOf(vectorOf(sectionRecord)));
    }
    return result;
  }

  std::string scratch;
  std::string directory;
};

// Two missing levels below a missing parent are created in one call, and a second call on the
// existing directory succeeds too.
TEST_F(FileChannelTest, SetUpCreatesTheDirectory) {
  zdx::FileChannel channel(directory + "/nested/deeper");
  EXPECT_FALSE(fs::exists(channel.directory()));
  EXPECT_EQ(channel.setUpConnection(), 0);
  EXPECT_TRUE(fs::is_directory(channel.directory()));
  EXPECT_EQ(channel.setUpConnection(), 0);
}

TEST_F(FileChannelTest, SetUpFailsWhereTheDirectoryCannotBe) {
  // A plain file already holds the name that the directory would need.
  writeFile(scratch + "/plain-file", {1, 2, 3});
  zdx::FileChannel channel(scratch + "/plain-file");
  EXPECT_EQ(channel.setUpConnection(), zdx::ChannelResult::ioError);
}

TEST_F(FileChannelTest, RecordsOutliveTheChannel) {
  storeSectionRecord(0, 4);
  EXPECT_EQ(receiveSectionRecord(0, 4), 0);
}

// Storing the same tags twice replaces the file instead of adding one. The name is built from the
// kind, v for doubles or i for ints, then dbTag and commitTag, so a Vector and an ID with equal
// tags do not collide.
TEST_F(FileChannelTest, OneFilePerRecordAndNoTemporaryLeftBehind) {
  zdx::FileChannel channel(directory);
  ASSERT_EQ(channel.setUpConnection(), 0);
  ASSERT_EQ(channel.transmitVector(0, 1, vectorOf(sectionRecord), nullptr), 0);
  ASSERT_EQ(channel.transmitVector(0, 1, vectorOf(sectionRecord), nullptr), 0);
  ASSERT_EQ(channel.transmitVector(-3, 2, vectorOf({1}), nullptr), 0);
  ASSERT_EQ(channel.transmitID(0, 1, ID(2), nullptr), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted. The minus sign comes before
  // the digits, which puts v-3_2 ahead of v0_1.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"i0_1.zdxrec", "v-3_2.zdxrec", "v0_1.zdxrec"}));
  EXPECT_EQ(channel.recordPath(zdx::RecordKind::doubles, -3, 2), directory + "/v-3_2.zdxrec");
}

// Pins the bytes on disk, so a change that would make existing records unreadable fails here. A
// record is a 24-byte header, 8 bytes per entry and an 8-byte checksum: 24 + 56 + 8 = 88 for seven
// entries.
TEST_F(FileChannelTest, RecordFileLayout) {
  const std::string path = storeSectionRecord(258, -2);
  const std::vector<unsigned char> bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 24u + 7u * 8u + 8u);
  EXPECT_EQ(std::memcmp(bytes.data(), "ZDXR", 4), 0);
  // The 20 bytes after the four magic characters, low byte first. The tags are chosen to show the
  // byte order and the sign: 258 is 0x0102 and gives 2, 1, while -2 gives 0xfe followed by 0xff.
  const unsigned char header[20] = {1,    0,    1,    0,     // version 1, kind doubles
                                    2,    1,    0,    0,     // dbTag 258
                                    0xfe, 0xff, 0xff, 0xff,  // commitTag -2
                                    7,    0,    0,    0,     // seven entries
                                    0,    0,    0,    0};
  EXPECT_EQ(std::memcmp(bytes.data() + 4, header, sizeof header), 0);
  // Entry 3, nu = 0.25, as its little-endian bits.
  const std::uint64_t nu = bitsOf(0.25);
  // Entry 3 starts at 24 + 24 = 48. The bits of 0.25 are 0x3FD0000000000000, so six zero bytes
  // come first, then 0xd0 and 0x3f.
  for (int b = 0; b < 8; ++b) {
    EXPECT_EQ(bytes[24 + 3 * 8 + b], static_cast<unsigned char>(nu >> (8 * b))) << b;
  }
  std::uint64_t stored = 0;
  // Puts the checksum together from bytes 80 to 87, low byte first. It covers the 80 bytes before
  // it, header included.
  for (int b = 0; b < 8; ++b) stored |= static_cast<std::uint64_t>(bytes[24 + 56 + b]) << (8 * b);
  EXPECT_EQ(stored, zdx::fnv1a64(bytes.data(), 24 + 56));
}

TEST_F(FileChannelTest, EveryTruncationIsRefused) {
  const std::string path = storeSectionRecord(0, 0);
  const std::vector<unsigned char> whole = readFile(path);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    fs::resize_file(path, length);
    EXPECT_EQ(receiveSectionRecord(0, 0), zdx::ChannelResult::corrupt);
  }
  writeFile(path, whole);
  EXPECT_EQ(receiveSectionRecord(0, 0), 0);
}

// The expected result is corrupt at each position, also for the tag bytes 8 to 15 and the count
// bytes 16 to 19. Damage there must not be reported as unexpectedTags or wrongCount.
TEST_F(FileChannelTest, EveryFlippedByteIsRefused) {
  const std::string path = storeSectionRecord(0, 0);
  const std::vector<unsigned char> whole = readFile(path);
  // The lowest bit, the highest bit and all eight bits of the byte are flipped in turn.
  const unsigned char flips[] = {0x01, 0x80, 0xff};
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (unsigned char flip : flips) {
      SCOPED_TRACE(::testing::Message() << "byte " << at << " ^ " << int(flip));
      // Starts again from the intact bytes, so that just one byte is wrong at a time.
      std::vector<unsigned char> altered = whole;
      altered[at] ^= flip;
      writeFile(path, altered);
      EXPECT_EQ(receiveSectionRecord(0, 0), zdx::ChannelResult::corrupt);
    }
  }
}

TEST_F(FileChannelTest, AppendedBytesAreRefused) {
  const std::string path = storeSectionRecord(0, 0);
  std::vector<unsigned char> longer = readFile(path);
  // The 88 bytes of the record are still intact and its count fits the target; the one extra byte
  // alone makes the file corrupt.
  longer.push_back(0);
  writeFile(path, longer);
  EXPECT_EQ(receiveSectionRecord(0, 0), zdx::ChannelResult::corrupt);
}

TEST_F(FileChannelTest, RecordUnderAnotherNameIsRefused) {
  const std::string path = storeSectionRecord(0, 1);
  zdx::FileChannel channel(directory);
  // The copy is undamaged and its checksum holds, but its header says commit 1 while commit 2 is
  // asked for. This copy_file throws when the destination exists, so each copy goes to a commit
  // tag not yet used.
  fs::copy_file(path, channel.recordPath(zdx::RecordKind::doubles, 0, 2));
  EXPECT_EQ(receiveSectionRecord(0, 2), zdx::ChannelResult::unexpectedTags);
  // An ID record is not a Vector record, even under the right name.
  ASSERT_EQ(channel.transmitID(0, 3, ID(7), nullptr), 0);
  fs::copy_file(channel.recordPath(zdx::RecordKind::ints, 0, 3),
                channel.recordPath(zdx::RecordKind::doubles, 0, 3));
  EXPECT_EQ(receiveSectionRecord(0, 3), zdx::ChannelResult::corrupt);
}

TEST_F(FileChannelTest, CountOtherThanTheTargetsIsRefused) {
  zdx::FileChannel channel(directory);
  ASSERT_EQ(channel.setUpConnection(), 0);
  // An intact record of six entries meets a target of seven, which is told apart from damage by
  // its own result.
  ASSERT_EQ(channel.transmitVector(0, 0, vectorOf({1, 2, 3, 4, 5, 6}), nullptr), 0);
  EXPECT_EQ(receiveSectionRecord(0, 0), zdx::ChannelResult::wrongCount);
}

// A record that was never stored and one that is there but cannot be read give different results,
// so a caller can tell the two apart.
TEST_F(FileChannelTest, MissingRecordAndUnreadableRecord) {
  zdx::FileChannel channel(directory);
  ASSERT_EQ(channel.setUpConnection(), 0);
  EXPECT_EQ(receiveSectionRecord(0, 9), zdx::ChannelResult::noRecord);
  // A directory where the record file should be.
  fs::create_directory(channel.recordPath(zdx::RecordKind::doubles, 0, 9));
  EXPECT_EQ(receiveSectionRecord(0, 9), zdx::ChannelResult::ioError);
}

// Transmitting does not create the directory; that takes a setUpConnection call beforehand.
TEST_F(FileChannelTest, TransmitWithoutTheDirectoryFailsAndLeavesNothing) {
  zdx::FileChannel channel(directory + "/never-made");
  EXPECT_EQ(channel.transmitVector(0, 0, vectorOf(sectionRecord), nullptr), zdx::ChannelResult::ioError);
  EXPECT_FALSE(fs::exists(channel.directory()));
}

TEST_F(FileChannelTest, FailedRenameLeavesNoTemporaryFile) {
  zdx::FileChannel channel(directory);
  ASSERT_EQ(channel.setUpConnection(), 0);
  // A non-empty directory under the record's name: the rename into place cannot replace it.
  const std::string blocked = channel.recordPath(zdx::RecordKind::doubles, 0, 0);
  fs::create_directory(blocked);
  // The file inside is what makes the directory non-empty.
  writeFile(blocked + "/occupant", {1});
  EXPECT_EQ(channel.transmitVector(0, 0, vectorOf(sectionRecord), nullptr), zdx::ChannelResult::ioError);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Only the blocking directory itself is left, so the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(names, (std::vector<std::string>{"v0_0.zdxrec"}));
}

// A FIFO under a record's name is refused at once: nothing waits for a writer (the receive runs in
// a child with an alarm, which would end it if the open blocked).
TEST_F(FileChannelTest, FifoUnderARecordNameIsRefusedWithoutWaiting) {
  zdx::FileChannel channel(directory);
  ASSERT_EQ(channel.setUpConnection(), 0);
  ASSERT_EQ(::mkfifo(channel.recordPath(zdx::RecordKind::doubles, 0, 4).c_str(), 0600), 0);
  // The child must leave through _exit: a normal return would carry on with the test run in a
  // second process and remove the scratch directory that the parent still uses.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    ::_exit(receiveSectionRecord(0, 4) == zdx::ChannelResult::ioError ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by the alarm signal has not exited normally, so this check fails instead of the
  // whole test run hanging.
  ASSERT_TRUE(WIFEXITED(status)) << "the receive did not return";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A record file of 1 GiB (sparse) is refused from its header alone: the receiving process never
// grows by anything near its size. A header of our own kind with another count is a record of
// another size; any other is damage.
TEST_F(FileChannelTest, HugeRecordFileIsRefusedWithoutBeingRead) {
  const std::string path = storeSectionRecord(0, 0);
  std::vector<unsigned char> header = readFile(path);
  // Keeps the 24 header bytes and drops the entries and the checksum.
  header.resize(24);
  struct Case {
    const char* name;
    int count;
    int expected;
  };
  // The three counts separate the results: 7 fits the target but not the file size, 100 is a valid
  // count that differs from the target's, and -1 can be no count at all.
  const Case cases[] = {{"count of the target", 7, zdx::ChannelResult::corrupt},
                        {"another count", 100, zdx::ChannelResult::wrongCount},
                        {"negative count", -1, zdx::ChannelResult::corrupt}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> bytes = header;
    // Writes the count into header bytes 16 to 19, low byte first: 100 becomes 0x64, 0, 0, 0 and
    // -1 becomes four times 0xff.
    for (int b = 0; b < 4; ++b)
      bytes[16 + b] = static_cast<unsigned char>(static_cast<std::uint32_t>(row.count) >> (8 * b));
    writeFile(path, bytes);
    // Growing the file this way adds a hole that reads as zeros, so the test needs hardly any disk
    // space for it.
    fs::resize_file(path, 1ULL << 30);
    const pid_t child = ::fork();
    if (child == 0) {
      const int result = receiveSectionRecord(0, 0);
      // On Linux ru_maxrss is the peak resident size in KiB, so the limit of 200 * 1024 is 200
      // MiB, well below the 1024 MiB that reading the whole file would take.
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      ::_exit(result != row.expected ? 1 : usage.ru_maxrss > 200 * 1024 ? 2 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 2: the file was read into memory";
  }
  fs::remove(path);
}

}  // namespace
