// A data channel that keeps its records in memory, for one process's own use.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "boundary/services/HostServices.h"

namespace zdx {

// Records keyed by (database tag, commit tag). A transmit stores a copy of the record under its two
// tags, replacing whatever was there; a receive copies the stored entries into the target's
// existing storage, and only when the stored record has exactly the target's size. Vector and ID
// records are kept apart: the same tags can hold one of each. Results are ChannelResult codes
// (host/ChannelRecord.h). The peer address is ignored.
class MemoryChannel : public DataChannel {
 public:
  MemoryChannel() = default;

  bool isDatastore() const override { return true; }
  int setUpConnection() override { return 0; }  // nothing to set up

  // badRecord for a negative size or a missing storage with a positive size.
  int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) override;
  // noRecord, wrongCount (the target is left as it was) or ok.
  int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) override;
  int transmitID(int dbTag, int commitTag, const ID& record, const void* peer) override;
  int receiveID(int dbTag, int commitTag, ID& record, const void* peer) override;

  // Whether a Vector (or ID) record is stored under the two tags.
  bool hasVector(int dbTag, int commitTag) const;
  bool hasID(int dbTag, int commitTag) const;
  // Number of Vector and ID records stored.
  std::size_t recordCount() const { return vectors.size() + ids.size(); }
  // Forgets every record.
  void clear();

 private:
  using Key = std::pair<int, int>;
  std::map<Key, std::vector<double>> vectors;
  std::map<Key, std::vector<int>> ids;
};

}  // namespace zdx
