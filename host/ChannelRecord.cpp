/*
 * Turns an array of doubles or ints into one framed byte record and back. The public overloads
 * only select the entry type; the templates encode and decode do the work, and the type fixes both
 * the kind field and the entry width. Values pass through shifts instead of memory copies, so the
 * bytes do not depend on the machine's byte order. encode appends the fields in order and hashes
 * them last, while decode checks framing, length, hash, tags and count before it writes. The calls
 * share no changing state.
 */
#include "host/ChannelRecord.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace zdx {

namespace {

constexpr unsigned char magic[4] = {'Z', 'D', 'X', 'R'};

void putLittle(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::uint64_t getLittle(const unsigned char* in, int bytes) {
  std::uint64_t value = 0;
  // Widened before the shift: a byte would otherwise be promoted to int, which cannot be shifted
  // by 32 or more.
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

std::int32_t getInt32(const unsigned char* in) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(getLittle(in, 4)));
}

template <class T>
constexpr RecordKind kindOf() {
  return std::is_same_v<T, double> ? RecordKind::doubles : RecordKind::ints;
}

// The bits of an entry as an unsigned integer of the same width, so that a double travels as
// its exact bit pattern (signed zeros and NaN payloads included).
template <class T>
auto bitsOf(T value) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(value);
  } else {
    return std::bit_cast<std::uint32_t>(value);
  }
}

template <class T>
T fromBits(const unsigned char* in) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(getLittle(in, 8));
  } else {
    return std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(getLittle(in, 4)));
  }
}

template <class T>
std::vector<unsigned char> encode(int dbTag, int commitTag, const T* values, int count) {
  static_assert(sizeof(int) == 4);
  std::vector<unsigned char> out;
  // A negative count is framed as an empty record, so the count field agrees with the payload.
  const std::size_t entries = count > 0 ? static_cast<std::size_t>(count) : 0;
  out.reserve(record_format::headerBytes + entries * sizeof(T) + record_format::checksumBytes);
  out.insert(out.end(), magic, magic + 4);
  putLittle(out, record_format::version, 2);
  putLittle(out, static_cast<std::uint16_t>(kindOf<T>()), 2);
  putLittle(out, static_cast<std::uint32_t>(dbTag), 4);
  putLittle(out, static_cast<std::uint32_t>(commitTag), 4);
  putLittle(out, static_cast<std::uint32_t>(entries), 4);
  putLittle(out, 0, 4);
  for (std::size_t i = 0; i < entries; ++i) putLittle(out, bitsOf(values[i]), sizeof(T));
  // The hash is computed before putLittle appends anything, so it covers the header and entries
  // but not itself.
  putLittle(out, fnv1a64(out.data(), out.size()), 8);
  return out;
}

template <class T>
int decode(const unsigned char* bytes, std::size_t length, int dbTag, int commitTag, T* target, int count) {
  using record_format::checksumBytes;
  using record_format::headerBytes;
  // The smallest record is 24 + 8 = 32 bytes, so after this test every header field can be read.
  if (bytes == nullptr || length < headerBytes + checksumBytes) return ChannelResult::corrupt;
  if (std::memcmp(bytes, magic, 4) != 0) return ChannelResult::corrupt;
  if (getLittle(bytes + 4, 2) != record_format::version) return ChannelResult::corrupt;
  if (getLittle(bytes + 6, 2) != static_cast<std::uint16_t>(kindOf<T>())) {
    return ChannelResult::corrupt;
  }
  const std::int32_t stored = getInt32(bytes + 16);
  // A negative count has to be refused before the cast to size_t below, which would make it huge.
  if (stored < 0 || getLittle(bytes + 20, 4) != 0) return ChannelResult::corrupt;
  // The length must be exactly what the count announces: this is what finds a truncated record
  // (or one with bytes appended) before its checksum is even looked at.
  const std::size_t payload = static_cast<std::size_t>(stored) * sizeof(T);
  // Three ints need exactly 24 + 12 + 8 = 44 bytes. Equality also keeps the checksum read below
  // within the buffer.
  if (length != headerBytes + payload + checksumBytes) return ChannelResult::corrupt;
  const std::size_t covered = headerBytes + payload;
  if (getLittle(bytes + covered, 8) != fnv1a64(bytes, covered)) return ChannelResult::corrupt;
  // Tags are compared after the checksum, so a damaged tag field is reported as corrupt, not as a
  // record for other tags.
  if (getInt32(bytes + 8) != dbTag || getInt32(bytes + 12) != commitTag) {
    return ChannelResult::unexpectedTags;
  }
  // stored is not negative here, so a negative count fails too, and the loop below stays within
  // the payload.
  if (stored != count) return ChannelResult::wrongCount;
  // Every check has held: only now is the target written.
  const unsigned char* in = bytes + headerBytes;
  for (int i = 0; i < count; ++i) target[i] = fromBits<T>(in + static_cast<std::size_t>(i) * sizeof(T));
  return ChannelResult::ok;
}

}  // namespace

std::uint64_t fnv1a64(const unsigned char* bytes, std::size_t length) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < length; ++i) {
    // The xor comes before the multiplication; swapping them gives other hashes, and records
    // already written would be refused as corrupt.
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::vector<unsigned char> encodeRecord(int dbTag, int commitTag, const double* values, int count) {
  return encode(dbTag, commitTag, values, count);
}

std::vector<unsigned char> encodeRecord(int dbTag, int commitTag, const int* values, int count) {
  return encode(dbTag, commitTag, values, count);
}

int decodeRecord(const unsigned char* bytes, std::size_t length, int dbTag, int commitTag, double* target,
                 int count) {
  return decode(bytes, length, dbTag, commitTag, target, count);
}

int decodeRecord(const unsigned char* bytes, std::size_t length, int dbTag, int commitTag, int* target,
                 int count) {
  return decode(bytes, length, dbTag, commitTag, target, count);
}

}  // namespace zdx
