// The section database: a data channel that keeps every section's record under the section's tag.
#pragma once

#include <memory>
#include <string>

#include "boundary/services/HostServices.h"

namespace zdx::driver {

// Stands between a section and the database channel during one send or receive, so that every
// section gets a record of its own. The plug-in passes its own database tag (dbTag), which it never
// changes and is 0 for every section of a kind: stored under it, the sections would overwrite each
// other. This channel stores and reads under (the section's tag, commit tag) instead.
class SectionRecordChannel : public DataChannel {
 public:
  // `store` is not owned and must outlive this channel.
  SectionRecordChannel(DataChannel& records, int sectionTag) : store(records), key(sectionTag) {}

  bool isDatastore() const override { return store.isDatastore(); }
  int setUpConnection() override { return store.setUpConnection(); }
  // The plug-in's dbTag is not used; the record goes under the section's tag.
  int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) override;
  int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) override;
  int transmitID(int dbTag, int commitTag, const ID& record, const void* peer) override;
  int receiveID(int dbTag, int commitTag, ID& record, const void* peer) override;

 private:
  DataChannel& store;
  int key;
};

// An open database: the in-memory channel or a folder of record files.
class SectionDatabase {
 public:
  // In memory, for the run only.
  static std::unique_ptr<SectionDatabase> inMemory();
  // Record files in `folder`, created when missing. Throws ScriptError (beginning with `command`)
  // when the folder cannot be made.
  static std::unique_ptr<SectionDatabase> inFolder(const std::string& command, const std::string& folder);

  DataChannel& channel() { return *store; }
  // "memory", or the folder.
  const std::string& description() const { return where; }

 private:
  SectionDatabase(std::unique_ptr<DataChannel> records, std::string place)
      : store(std::move(records)), where(std::move(place)) {}

  std::unique_ptr<DataChannel> store;
  std::string where;
};

// What a channel result means, for messages: "no record", "a record of another size", ...
std::string channelResultText(int result);

class Sections;

// Sends every section under `commitTag`, in ascending tag order. Refused when no database is open
// (`database` null).
void saveSections(const std::string& command, SectionDatabase* database, Sections& sections,
                  int commitTag);
// Receives every section from `commitTag`. Every record is read and checked first (into a copy of
// each section), so a restore that fails for one section changes none.
void restoreSections(const std::string& command, SectionDatabase* database, Sections& sections,
                     int commitTag);

}  // namespace zdx::driver
