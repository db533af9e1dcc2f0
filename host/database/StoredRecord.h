// The form in which the section database keeps one record: its entry count, its checksum and the
// raw little-endian entries, each in a column of its own (the tags and the kind are the row's key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ChannelRecord.h"

namespace zdx {

// The columns of one stored record. The checksum is the FNV-1a 64 of the framed record
// (host/ChannelRecord.h) that the key and these columns make up: magic, version, kind, section
// tag, commit tag, count and entries. So a record moved to another key, or one whose count,
// entries or checksum were altered, no longer checks.
struct StoredRecord {
  int entries = 0;
  std::uint64_t checksum = 0;
  std::vector<unsigned char> payload;  // entries × 8 bytes (doubles) or × 4 bytes (ints)
};

// Bytes per entry of a kind.
constexpr std::size_t entryBytes(RecordKind kind) { return kind == RecordKind::doubles ? 8 : 4; }

// The stored form of `count` entries (count >= 0, values non-null when count > 0).
StoredRecord storedFormOf(int sectionTag, int commitTag, const double* values, int count);
StoredRecord storedFormOf(int sectionTag, int commitTag, const int* values, int count);

// Checks a stored record against its key and the target's count, and only when every check holds
// writes its entries to `target`. Results: ChannelResult::ok; wrongCount when the stored count is
// not `count`; corrupt when the payload's length is not what the stored count says or the checksum
// does not hold. On any failure nothing is written.
int decodeStored(int sectionTag, int commitTag, int entries, std::uint64_t checksum, const unsigned char* payload,
                 std::size_t length, double* target, int count);
int decodeStored(int sectionTag, int commitTag, int entries, std::uint64_t checksum, const unsigned char* payload,
                 std::size_t length, int* target, int count);

}  // namespace zdx
