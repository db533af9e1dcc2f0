// The section database: a data channel that keeps every section's record under the section's tag,
// the databases a run can open, and the database operations of the script commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/database/RecordStore.h"
#include "host/database/SqliteDatabase.h"

namespace zdx::session {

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

// An open database: the in-memory channel, an SQLite file (host/database/SqliteDatabase.h), or,
// for restores only, a folder of record files in the format of earlier versions.
class SectionDatabase {
 public:
  // In memory, for the run only.
  static std::unique_ptr<SectionDatabase> inMemory();
  // The SQLite file `path`, created when missing. Throws ScriptError (beginning with `command`)
  // when it cannot be opened; with `checkIntegrity` also when PRAGMA quick_check finds damage.
  static std::unique_ptr<SectionDatabase> inFile(const std::string& command, const std::string& path,
                                                 bool checkIntegrity);
  // Record files in `folder`, which must exist; for restores only (a save into it would not be
  // one whole save). Throws ScriptError (beginning with `command`) when the folder cannot be used.
  static std::unique_ptr<SectionDatabase> inFolder(const std::string& command, const std::string& folder);

  RecordStore& store() { return *records; }
  // The SQLite database, or null for the other kinds.
  SqliteDatabase* file() { return sqlite; }
  // "memory", the file or the folder.
  const std::string& description() const { return where; }

 private:
  SectionDatabase(std::unique_ptr<DataChannel> plain, std::unique_ptr<RecordStore> store, SqliteDatabase* database,
                  std::string place)
      : channel(std::move(plain)), records(std::move(store)), sqlite(database), where(std::move(place)) {}

  std::unique_ptr<DataChannel> channel;  // the channel a plain store works on, or null
  std::unique_ptr<RecordStore> records;
  SqliteDatabase* sqlite;
  std::string where;
};

// What a channel result means, for messages: "no record", "a record of another size", ...
std::string channelResultText(int result);

class Sections;

// Sends every section under `commitTag`, in ascending tag order, as one save of the database: in a
// database file all of them or (after any failure) none; a commit that exists is replaced.
// Refused when no database is open (`database` null).
void saveSections(const std::string& command, SectionDatabase* database, Sections& sections, int commitTag);
// Receives every section from `commitTag`. Every record is read once (in a database file in one
// read transaction) and checked into a copy of its section before any section changes, so a
// restore that fails for one section changes none.
void restoreSections(const std::string& command, SectionDatabase* database, Sections& sections, int commitTag);

// The history of an open database file: its commit tags, ascending; the section tags of one
// commit, ascending; the removal of a commit; the import of a folder database, all or none. Each
// throws ScriptError when no database file is open or (the second and third) there is no such
// commit.
std::vector<int> commitTags(const std::string& command, SectionDatabase* database);
std::vector<int> commitSections(const std::string& command, SectionDatabase* database, int commitTag);
void removeCommit(const std::string& command, SectionDatabase* database, int commitTag);
ImportSummary importFolder(const std::string& command, SectionDatabase* database, const std::string& folder);

}  // namespace zdx::session
