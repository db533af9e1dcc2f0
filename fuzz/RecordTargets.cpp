// Damaged bytes into the two record decoders of the host: the framed record that the MPI channel
// and the folder database receive, and the stored record of the SQLite database. A record that is
// accepted re-encodes to exactly the bytes it came from; a refused one leaves the target as it
// was; a whole record is accepted, and one with any single change is refused.
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/ChannelRecord.h"
#include "host/database/StoredRecord.h"

namespace plenarix::fuzz {
namespace {

// A pattern no decoder writes by itself, so that a written target is seen.
constexpr std::uint64_t untouched = 0x7ff4deadbeef1234ULL;

template <class T>
std::vector<T> sentinels(int count) {
  std::vector<T> values(static_cast<std::size_t>(count));
  for (T& value : values) {
    if constexpr (sizeof(T) == 8) {
      value = std::bit_cast<T>(untouched);
    } else {
      value = static_cast<T>(0x5eed1234);
    }
  }
  return values;
}

template <class T>
bool sameEntries(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
std::vector<T> entriesFrom(Input& in, int count) {
  std::vector<T> values(static_cast<std::size_t>(count));
  for (T& value : values) {
    if constexpr (sizeof(T) == 8) {
      value = in.number();
    } else {
      value = static_cast<T>(in.u32());
    }
  }
  return values;
}

// One change of a record's bytes, chosen by the input; false when the choice is no change.
bool mutate(Input& in, std::vector<unsigned char>& bytes) {
  switch (in.byte() % 5) {
    case 0:
      return false;
    case 1:
      if (bytes.empty()) return false;
      bytes[in.u32() % bytes.size()] ^= static_cast<unsigned char>(1u << (in.byte() % 8));
      return true;
    case 2:
      if (bytes.empty()) return false;
      bytes.resize(in.u32() % bytes.size());
      return true;
    case 3:
      bytes.push_back(in.byte());
      return true;
    default: {
      if (bytes.empty()) return false;
      const unsigned char replaced = in.byte();
      unsigned char& at = bytes[in.u32() % bytes.size()];
      if (at == replaced) return false;
      at = replaced;
      return true;
    }
  }
}

template <class T>
void framed(Input& in) {
  const int dbTag = static_cast<int>(in.u32());
  const int commitTag = static_cast<int>(in.u32());
  const bool whole = in.flag();
  std::vector<unsigned char> bytes;
  bool changed = true;
  int count = 0;
  if (whole) {
    count = in.intIn(0, 12);
    const std::vector<T> values = entriesFrom<T>(in, count);
    bytes = zdx::encodeRecord(dbTag, commitTag, values.data(), count);
    changed = mutate(in, bytes);
  } else {
    count = in.intIn(0, 12);
    const std::string raw = in.bytes(160);
    bytes.assign(raw.begin(), raw.end());
  }
  std::vector<T> target = sentinels<T>(count);
  const std::vector<T> before = target;
  const int result = zdx::decodeRecord(bytes.data(), bytes.size(), dbTag, commitTag, target.data(), count);
  if (result == zdx::ChannelResult::ok) {
    FUZZ_CHECK(zdx::encodeRecord(dbTag, commitTag, target.data(), count) == bytes,
               "an accepted framed record does not re-encode to its bytes");
  } else {
    FUZZ_CHECK(sameEntries(target, before), "a refused framed record changed the target");
  }
  if (whole) {
    FUZZ_CHECK((result == zdx::ChannelResult::ok) == !changed,
               changed ? "a changed framed record was accepted" : "a whole framed record was refused");
  }
}

template <class T>
void stored(Input& in) {
  const int sectionTag = static_cast<int>(in.u32());
  const int commitTag = static_cast<int>(in.u32());
  const bool whole = in.flag();
  zdx::StoredRecord record;
  bool changed = true;
  int count = in.intIn(0, 12);
  if (whole) {
    const std::vector<T> values = entriesFrom<T>(in, count);
    record = zdx::storedFormOf(sectionTag, commitTag, values.data(), count);
    switch (in.byte() % 5) {
      case 0:
        changed = false;
        break;
      case 1:
        changed = mutate(in, record.payload);
        break;
      case 2:
        record.checksum ^= 1ULL << (in.byte() % 64);
        break;
      case 3:
        record.entries = static_cast<int>(in.u32());
        changed = record.entries != count;
        break;
      default: {
        // Another key: the record read back under other tags than it was saved with.
        const int other = static_cast<int>(in.u32());
        changed = other != sectionTag;
        if (changed) {
          record = zdx::storedFormOf(other, commitTag, values.data(), count);
        }
        break;
      }
    }
  } else {
    record.entries = static_cast<int>(in.u32() % 16) - 2;
    record.checksum = in.u64();
    const std::string raw = in.bytes(120);
    record.payload.assign(raw.begin(), raw.end());
  }
  std::vector<T> target = sentinels<T>(count);
  const std::vector<T> before = target;
  const int result = zdx::decodeStored(sectionTag, commitTag, record.entries, record.checksum,
                                       record.payload.data(), record.payload.size(), target.data(), count);
  if (result == zdx::ChannelResult::ok) {
    const zdx::StoredRecord again = zdx::storedFormOf(sectionTag, commitTag, target.data(), count);
    FUZZ_CHECK(
        again.entries == record.entries && again.checksum == record.checksum && again.payload == record.payload,
        "an accepted stored record does not re-encode to its columns");
  } else {
    FUZZ_CHECK(sameEntries(target, before), "a refused stored record changed the target");
  }
  if (whole) {
    FUZZ_CHECK((result == zdx::ChannelResult::ok) == !changed,
               changed ? "a changed stored record was accepted" : "a whole stored record was refused");
  }
}

}  // namespace

void channelRecord(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  while (!in.empty()) {
    if (in.flag()) {
      framed<double>(in);
    } else {
      framed<int>(in);
    }
  }
}

void storedRecord(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  while (!in.empty()) {
    if (in.flag()) {
      stored<double>(in);
    } else {
      stored<int>(in);
    }
  }
}

}  // namespace plenarix::fuzz
