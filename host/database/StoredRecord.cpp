#include "host/database/StoredRecord.h"

#include <type_traits>

namespace zdx {
namespace {

template <class T>
constexpr RecordKind kindOf() {
  return std::is_same_v<T, double> ? RecordKind::doubles : RecordKind::ints;
}

template <class T>
StoredRecord storedForm(int sectionTag, int commitTag, const T* values, int count) {
  // The framed record is the one definition of the bytes and the checksum; its header comes from
  // the key and its trailer is the checksum column.
  const std::vector<unsigned char> framed = encodeRecord(sectionTag, commitTag, values, count);
  StoredRecord stored;
  stored.entries = count > 0 ? count : 0;
  const auto first = framed.begin() + static_cast<std::ptrdiff_t>(record_format::headerBytes);
  const auto last = framed.end() - static_cast<std::ptrdiff_t>(record_format::checksumBytes);
  stored.payload.assign(first, last);
  for (std::size_t i = 0; i < record_format::checksumBytes; ++i) {
    stored.checksum |= static_cast<std::uint64_t>(*(last + static_cast<std::ptrdiff_t>(i))) << (8 * i);
  }
  return stored;
}

template <class T>
int decode(int sectionTag, int commitTag, int entries, std::uint64_t checksum, const unsigned char* payload,
           std::size_t length, T* target, int count) {
  if (entries < 0) return ChannelResult::corrupt;
  // The size is checked before anything is allocated for the record.
  if (length != static_cast<std::size_t>(entries) * sizeof(T)) return ChannelResult::corrupt;
  if (length > 0 && payload == nullptr) return ChannelResult::corrupt;
  if (entries != count) return ChannelResult::wrongCount;
  // The framed record again, so that the framed decoder's checks (checksum, tags, count) apply.
  // An empty payload makes a header that encodes no entries.
  std::vector<unsigned char> framed = encodeRecord(sectionTag, commitTag, static_cast<const T*>(nullptr), 0);
  framed.resize(record_format::headerBytes);
  const std::uint32_t stored = static_cast<std::uint32_t>(entries);
  for (int i = 0; i < 4; ++i)
    framed[16 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(stored >> (8 * i));
  framed.insert(framed.end(), payload, payload + length);
  for (std::size_t i = 0; i < record_format::checksumBytes; ++i) {
    framed.push_back(static_cast<unsigned char>(checksum >> (8 * i)));
  }
  static_assert(kindOf<T>() == RecordKind::doubles || kindOf<T>() == RecordKind::ints);
  return decodeRecord(framed.data(), framed.size(), sectionTag, commitTag, target, count);
}

}  // namespace

StoredRecord storedFormOf(int sectionTag, int commitTag, const double* values, int count) {
  return storedForm(sectionTag, commitTag, values, count);
}

StoredRecord storedFormOf(int sectionTag, int commitTag, const int* values, int count) {
  return storedForm(sectionTag, commitTag, values, count);
}

int decodeStored(int sectionTag, int commitTag, int entries, std::uint64_t checksum, const unsigned char* payload,
                 std::size_t length, double* target, int count) {
  return decode(sectionTag, commitTag, entries, checksum, payload, length, target, count);
}

int decodeStored(int sectionTag, int commitTag, int entries, std::uint64_t checksum, const unsigned char* payload,
                 std::size_t length, int* target, int count) {
  return decode(sectionTag, commitTag, entries, checksum, payload, length, target, count);
}

}  // namespace zdx
