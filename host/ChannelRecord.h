// The framing that the file database and the MPI channel put around one record, and the result
// codes of every channel in this host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdx {

// Results of the channel operations: 0 for success, negative for each kind of failure.
struct ChannelResult {
  static constexpr int ok = 0;
  static constexpr int noRecord = -1;        // nothing is stored under the two tags
  static constexpr int wrongCount = -2;      // the stored record has another entry count than the target
  static constexpr int corrupt = -3;         // framing, length or checksum do not hold
  static constexpr int ioError = -4;         // the operating system or MPI refused a transfer
  static constexpr int badRecord = -5;       // the record handed in has a negative size or no storage
  static constexpr int notConnected = -6;    // the channel cannot reach its peer
  static constexpr int unexpectedTags = -7;  // a record for other tags arrived in its place
  static constexpr int timedOut = -8;        // the peer did not take or send a record in time
};

// Whether a record handed to a channel can be read or filled: a size of zero, or a positive size
// with storage. A negative size, or entries claimed without storage, is ChannelResult::badRecord.
template <class T>
bool hasStorageFor(const T* data, int size) {
  return size == 0 || (size > 0 && data != nullptr);
}

// What a record holds: the doubles of a Vector or the ints of an ID.
enum class RecordKind : std::uint16_t { doubles = 1, ints = 2 };

// One framed record, little-endian throughout:
//   bytes  0..3   magic "ZDXR"
//   bytes  4..5   format version (1)
//   bytes  6..7   kind (RecordKind)
//   bytes  8..11  database tag (int32)
//   bytes 12..15  commit tag (int32)
//   bytes 16..19  entry count (int32, >= 0)
//   bytes 20..23  zero
//   count entries: the raw bits of each double (8 bytes) or each int (4 bytes)
//   8 bytes       FNV-1a 64 of every byte before it
namespace record_format {
constexpr std::size_t headerBytes = 24;
constexpr std::size_t checksumBytes = 8;
constexpr std::uint16_t version = 1;
}  // namespace record_format

// FNV-1a, 64 bits, over `length` bytes.
std::uint64_t fnv1a64(const unsigned char* bytes, std::size_t length);

// The framed form of `count` entries; count >= 0 and values non-null when count > 0.
std::vector<unsigned char> encodeRecord(int dbTag, int commitTag, const double* values, int count);
std::vector<unsigned char> encodeRecord(int dbTag, int commitTag, const int* values, int count);

// Checks a framed record against the tags and the target's entry count and, only when every check
// holds, writes its entries to `target`. The result is ChannelResult::ok, corrupt (short, long,
// unknown magic, version or kind, checksum mismatch), unexpectedTags or wrongCount; on any failure
// nothing is written.
int decodeRecord(const unsigned char* bytes, std::size_t length, int dbTag, int commitTag, double* target,
                 int count);
int decodeRecord(const unsigned char* bytes, std::size_t length, int dbTag, int commitTag, int* target, int count);

}  // namespace zdx
