// The framing of one record, as the file database and the MPI channel carry it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ChannelRecord.h"

namespace {

// The length is passed along, so the hash covers the characters of the text and not the zero that
// ends it.
std::uint64_t fnvOf(const std::string& text) {
  return zdx::fnv1a64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A checksum changed in the encoder and the decoder alike would still pass the round trips below;
// these fixed values catch it.
TEST(ChannelRecord, ChecksumIsFnv1a64) {
  EXPECT_EQ(fnvOf(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnvOf("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnvOf("foobar"), 0x85944171f73967e8ULL);
}

TEST(ChannelRecord, DoublesRoundTripAsTheirBits) {
  // The second value is a signalling NaN, which arithmetic may turn into a quiet one: it survives
  // only if entries are moved as bits.
  const double values[] = {-0.0, std::bit_cast<double>(0x7ff4000000000001ULL), 5e-324, 1e308};
  const auto bytes = zdx::encodeRecord(11, -12, values, 4);
  // A header of 24 bytes, four doubles of 8 bytes and a checksum of 8.
  ASSERT_EQ(bytes.size(), 24u + 32u + 8u);
  double out[4] = {};
  ASSERT_EQ(zdx::decodeRecord(bytes.data(), bytes.size(), 11, -12, out, 4), zdx::ChannelResult::ok);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(values[i])) << i;
  }
}

TEST(ChannelRecord, IntsRoundTrip) {
  // The smallest int is written as a difference because 2147483648 does not fit an int.
  const int values[] = {-2147483647 - 1, 0, 2147483647};
  const auto bytes = zdx::encodeRecord(0, 0, values, 3);
  // Ints take 4 bytes each with no padding before the checksum, 44 bytes in all.
  ASSERT_EQ(bytes.size(), 24u + 12u + 8u);
  int out[3] = {};
  ASSERT_EQ(zdx::decodeRecord(bytes.data(), bytes.size(), 0, 0, out, 3), zdx::ChannelResult::ok);
  EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(values, values + 3));
}

TEST(ChannelRecord, RefusedRecordsWriteNothing) {
  const double values[] = {1.5, 2.5};
  const auto good = zdx::encodeRecord(1, 2, values, 2);
  struct Row {
    const char* name;
    std::vector<unsigned char> bytes;
    int dbTag, commitTag, count, expected;
  };
  // Changes a copy, so `good` stays intact for the rows that need a valid record.
  auto flipped = [&](std::size_t at, unsigned char mask) {
    auto bytes = good;
    bytes[at] ^= mask;
    return bytes;
  };
  // Byte 30 lies in the first entry, which fills bytes 24 to 31 after the header. The last three
  // rows pass the intact record and ask for something else, so they get a result of their own
  // rather than corrupt.
  const Row rows[] = {
      {"empty", {}, 1, 2, 2, zdx::ChannelResult::corrupt},
      {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 24), 1, 2, 2,
       zdx::ChannelResult::corrupt},
      {"bad magic", flipped(0, 0x20), 1, 2, 2, zdx::ChannelResult::corrupt},
      {"unknown version", flipped(4, 0x02), 1, 2, 2, zdx::ChannelResult::corrupt},
      {"ints kind", flipped(6, 0x03), 1, 2, 2, zdx::ChannelResult::corrupt},
      {"altered entry", flipped(30, 0x55), 1, 2, 2, zdx::ChannelResult::corrupt},
      {"altered checksum", flipped(good.size() - 1, 0x01), 1, 2, 2, zdx::ChannelResult::corrupt},
      {"other database tag", good, 9, 2, 2, zdx::ChannelResult::unexpectedTags},
      {"other commit tag", good, 1, 9, 2, zdx::ChannelResult::unexpectedTags},
      {"other count", good, 1, 2, 3, zdx::ChannelResult::wrongCount},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Three slots, because the last row asks for three entries. The filler -7 is in no record, so
    // any write before the refusal shows.
    double out[3] = {-7, -7, -7};
    // The empty row passes a null pointer with length 0, so the length has to be checked before
    // the first byte is read.
    EXPECT_EQ(zdx::decodeRecord(row.bytes.empty() ? nullptr : row.bytes.data(), row.bytes.size(), row.dbTag,
                                row.commitTag, out, row.count),
              row.expected);
    for (double value : out) EXPECT_EQ(value, -7);
  }
}

}  // namespace
