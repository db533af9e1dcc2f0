#include "host/database/SectionTransfer.h"

#include <memory>

#include "host/ChannelRecord.h"
#include "host/MemoryChannel.h"
#include "host/StopSignals.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace zdx {
namespace {

void deleteSection(Section* section) { delete static_cast<TaggedObject*>(section); }

// Stores and reads under (the section's tag, commit tag) instead of the plug-in's own database
// tag, so that every section gets a record of its own.
class KeyedChannel : public DataChannel {
 public:
  KeyedChannel(DataChannel& inner, int sectionTag) : store(inner), key(sectionTag) {}

  bool isDatastore() const override { return store.isDatastore(); }
  int setUpConnection() override { return store.setUpConnection(); }
  int transmitVector(int, int commitTag, const Vector& record, const void* peer) override {
    return store.transmitVector(key, commitTag, record, peer);
  }
  int receiveVector(int, int commitTag, Vector& record, const void* peer) override {
    return store.receiveVector(key, commitTag, record, peer);
  }
  int transmitID(int, int commitTag, const ID& record, const void* peer) override {
    return store.transmitID(key, commitTag, record, peer);
  }
  int receiveID(int, int commitTag, ID& record, const void* peer) override {
    return store.receiveID(key, commitTag, record, peer);
  }

 protected:
  DataChannel& store;
  int key;
};

// Reads from the store and keeps every record it read, as it was read, in `kept`.
class KeepingChannel : public KeyedChannel {
 public:
  KeepingChannel(DataChannel& inner, MemoryChannel& keptRecords, int sectionTag)
      : KeyedChannel(inner, sectionTag), kept(keptRecords) {}

  int transmitVector(int, int, const Vector&, const void*) override { return ChannelResult::notConnected; }
  int transmitID(int, int, const ID&, const void*) override { return ChannelResult::notConnected; }
  int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) override {
    const int result = KeyedChannel::receiveVector(dbTag, commitTag, record, peer);
    if (result < 0) return result;
    const int keptResult = kept.transmitVector(key, commitTag, record, peer);
    return keptResult < 0 ? keptResult : result;
  }
  int receiveID(int dbTag, int commitTag, ID& record, const void* peer) override {
    const int result = KeyedChannel::receiveID(dbTag, commitTag, record, peer);
    if (result < 0) return result;
    const int keptResult = kept.transmitID(key, commitTag, record, peer);
    return keptResult < 0 ? keptResult : result;
  }

 private:
  MemoryChannel& kept;
};

// Ends a read of the store on every way out.
class ReadScope {
 public:
  ReadScope(RecordStore& reading, int commitTag) : store(reading) { store.beginRead(commitTag); }
  ~ReadScope() { finish(); }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  void finish() {
    if (open) store.finishRead();
    open = false;
  }

 private:
  RecordStore& store;
  bool open = true;
};

TransferOutcome failure(TransferOutcome::What what, int tag, int result, const RecordStore& store) {
  TransferOutcome outcome;
  outcome.what = what;
  outcome.sectionTag = tag;
  outcome.result = result;
  outcome.detail = store.lastProblem();
  return outcome;
}

}  // namespace

TransferOutcome saveSections(RecordStore& store, int commitTag, const std::vector<TaggedSection>& sections) {
  store.beginSave(commitTag);
  try {
    // A request to stop (SIGINT, SIGTERM) rolls a save under way back rather than finish it.
    const auto stopped = [&store](int sectionTag) {
      TransferOutcome outcome;
      outcome.what = TransferOutcome::What::stopped;
      outcome.sectionTag = sectionTag;
      outcome.result = stopSignal();
      store.abandonSave();
      return outcome;
    };
    for (const TaggedSection& entry : sections) {
      if (stopSignal() != 0) return stopped(entry.tag);
      KeyedChannel channel(store.channel(), entry.tag);
      const int result = entry.section->sendSelf(commitTag, channel);
      if (result < 0) {
        TransferOutcome outcome = failure(TransferOutcome::What::notSent, entry.tag, result, store);
        store.abandonSave();
        return outcome;
      }
    }
    if (stopSignal() != 0) return stopped(0);
    store.finishSave();
  } catch (...) {
    store.abandonSave();
    throw;
  }
  return {};
}

TransferOutcome restoreSections(RecordStore& store, int commitTag, const std::vector<TaggedSection>& sections) {
  MemoryChannel kept;
  ObjectBroker broker;
  {
    ReadScope read(store, commitTag);
    for (const TaggedSection& entry : sections) {
      Section* copy = entry.section->clone();
      if (copy == nullptr) return failure(TransferOutcome::What::noCopy, entry.tag, 0, store);
      std::unique_ptr<Section, void (*)(Section*)> owned(copy, deleteSection);
      KeepingChannel channel(store.channel(), kept, entry.tag);
      const int result = copy->recvSelf(commitTag, channel, broker);
      if (result < 0) return failure(TransferOutcome::What::notReceived, entry.tag, result, store);
      // The host keeps each section under its tag; a record naming another tag would break that.
      if (copy->getTag() != entry.tag) {
        TransferOutcome outcome = failure(TransferOutcome::What::otherTag, entry.tag, 0, store);
        outcome.namedTag = copy->getTag();
        return outcome;
      }
    }
  }
  // Every record is read and checked: the sections get theirs from what was kept, which holds
  // exactly the entries each copy accepted.
  for (const TaggedSection& entry : sections) {
    KeyedChannel channel(kept, entry.tag);
    const int result = entry.section->recvSelf(commitTag, channel, broker);
    if (result < 0) return failure(TransferOutcome::What::notReceived, entry.tag, result, store);
  }
  return {};
}

}  // namespace zdx
