// What a section database offers the saves and restores of a set of sections: a channel for the
// records and the bounds of a save and of a restore.
#pragma once

#include <string>

#include "boundary/services/HostServices.h"

namespace zdx {

// A save is beginSave, one transmit per record through channel(), then finishSave (or, after any
// failure, abandonSave). A restore is beginRead, the receives, then finishRead. A store that keeps
// transactions (SqliteDatabase) makes a save all or nothing and lets a restore read one state;
// the plain stores below bound nothing.
class RecordStore {
 public:
  virtual ~RecordStore() = default;

  virtual DataChannel& channel() = 0;
  // Throws DatabaseError (host/database/DatabaseError.h) when no save can begin.
  virtual void beginSave(int commitTag) = 0;
  // Throws DatabaseError when the save cannot be made durable; nothing of it is kept then.
  virtual void finishSave() = 0;
  virtual void abandonSave() noexcept = 0;
  virtual void beginRead(int commitTag) = 0;
  virtual void finishRead() noexcept = 0;
  // What went wrong in the last failed channel call, for messages ("" when nothing is known).
  virtual std::string lastProblem() const { return {}; }
};

// A store over any data channel, without transactions: each record stands alone.
class ChannelStore : public RecordStore {
 public:
  // `channel` is not owned and must outlive the store.
  explicit ChannelStore(DataChannel& channel) : records(channel) {}

  DataChannel& channel() override { return records; }
  void beginSave(int) override {}
  void finishSave() override {}
  void abandonSave() noexcept override {}
  void beginRead(int) override {}
  void finishRead() noexcept override {}

 private:
  DataChannel& records;
};

}  // namespace zdx
