/*
 * Keeps copies of Vector and ID records in two maps keyed by the tag pair. Transmits validate the
 * source and then overwrite the slot through store; receives go through load, which touches the
 * target only after its checks pass.
 */
#include "host/MemoryChannel.h"

#include <cstring>

#include "host/ChannelRecord.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace zdx {

namespace {

// Entries are copied as bytes both ways, so a double keeps its exact bits (signed zeros, NaN
// payloads).
template <class T>
void store(std::vector<T>& slot, const T* data, int size) {
  // Resizing also trims a longer earlier record, so replacing five entries with three leaves
  // exactly three for the count check in load.
  slot.resize(static_cast<std::size_t>(size));
  if (size > 0) std::memcpy(slot.data(), data, slot.size() * sizeof(T));
}

template <class Map, class T>
int load(const Map& records, int dbTag, int commitTag, T* data, int size) {
  const auto found = records.find({dbTag, commitTag});
  if (found == records.end()) return ChannelResult::noRecord;
  const auto& stored = found->second;
  // The negative test comes first because the cast would turn -1 into a huge unsigned count. Six
  // stored entries and a target of eight give wrongCount with nothing copied.
  if (size < 0 || stored.size() != static_cast<std::size_t>(size)) return ChannelResult::wrongCount;
  if (!hasStorageFor(data, size)) return ChannelResult::badRecord;
  if (size > 0) std::memcpy(data, stored.data(), stored.size() * sizeof(T));
  return ChannelResult::ok;
}

}  // namespace

int MemoryChannel::transmitVector(int dbTag, int commitTag, const Vector& record, const void*) {
  // Checked before a slot is made, so that a refused record leaves no empty entry behind.
  if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
  // Indexing the map creates the slot when the tag pair is new and otherwise reuses the existing
  // one.
  store(vectors[{dbTag, commitTag}], record.data, record.size);
  return ChannelResult::ok;
}

int MemoryChannel::receiveVector(int dbTag, int commitTag, Vector& record, const void*) {
  return load(vectors, dbTag, commitTag, record.data, record.size);
}

int MemoryChannel::transmitID(int dbTag, int commitTag, const ID& record, const void*) {
  if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
  store(ids[{dbTag, commitTag}], record.data, record.size);
  return ChannelResult::ok;
}

int MemoryChannel::receiveID(int dbTag, int commitTag, ID& record, const void*) {
  return load(ids, dbTag, commitTag, record.data, record.size);
}

// Looking up with count, unlike indexing, does not insert an empty record for absent tags.
bool MemoryChannel::hasVector(int dbTag, int commitTag) const { return vectors.count({dbTag, commitTag}) != 0; }

bool MemoryChannel::hasID(int dbTag, int commitTag) const { return ids.count({dbTag, commitTag}) != 0; }

void MemoryChannel::clear() {
  vectors.clear();
  ids.clear();
}

}  // namespace zdx
