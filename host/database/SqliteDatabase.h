// The section database in one SQLite file: every save of a commit tag is one transaction, every
// restore reads one state, and every commit stays until it is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/ChannelRecord.h"
#include "host/database/DatabaseError.h"
#include "host/database/RecordStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zdx {

// One commit of the database.
struct CommitSummary {
  int commitTag = 0;
  std::int64_t savedAt = 0;  // seconds since 1970 (UTC) when the save finished
  std::int64_t records = 0;
};

// One record of a commit.
struct RecordSummary {
  int sectionTag = 0;
  RecordKind kind = RecordKind::doubles;
  int entries = 0;
};

// What an import of a folder of record files brought in.
struct ImportSummary {
  std::int64_t commits = 0;
  std::int64_t records = 0;
  std::int64_t skipped = 0;  // names that are no record (temporary files of an interrupted save)
};

// The file holds three tables (its application_id is "ZDXR", user_version 1):
//   commits(commit_tag INTEGER PRIMARY KEY, saved_at INTEGER, records INTEGER)
//   records(key INTEGER PRIMARY KEY, entries INTEGER, checksum INTEGER, payload BLOB)  -- Vectors
//   id_records(the same)                                                              -- IDs
// with key = commit_tag × 2^32 + (section_tag + 2^31), so that the records of a commit are one
// range of keys in section order, and a record is found by its key without reading any other
// (a table keyed by several columns compares whole rows while it searches, big ones included).
// A section record of 88 bytes takes about 80 bytes of the file. A record's columns are those of
// StoredRecord (host/database/StoredRecord.h); its checksum covers tags, kind and entries, so a
// damaged record is found whatever part of it changed.
//
// Saves: beginSave takes the write lock (BEGIN IMMEDIATE) and empties the commit, so that a save
// to a commit that exists replaces it whole, in the same transaction; every transmit adds one
// record; finishSave commits. A process killed at any point leaves the commit as it was before or
// as the whole save made it. The file is in WAL mode with synchronous=FULL: a finished save is on
// the disk when finishSave returns. Two programs saving to one file take turns: the second waits
// for the lock up to the busy timeout, then gets a DatabaseError saying the file is busy.
//
// Restores: beginRead opens a read transaction; every receive until finishRead reads the state of
// the first one, whatever other programs save meanwhile. A receive refuses a record whose stored
// count is not the target's before reading its entries, and checks length and checksum before it
// writes the target.
//
// Every statement is prepared once with bound parameters. The object is not for concurrent use
// by several threads.
class SqliteDatabase final : public RecordStore {
 public:
  struct Options {
    bool checkIntegrity = false;  // run PRAGMA quick_check on open; a damaged file is refused
    int busyTimeoutMs = 10000;    // how long a save waits for another program's save
  };

  // Opens `path`, creating an empty database when no file is there. Refused with a DatabaseError
  // naming the file: an empty name; a FIFO, directory, device or socket (found without blocking,
  // before SQLite opens anything); anything but a regular file in place of its "-wal" or "-shm"
  // file (named, with what it is); a file that is no SQLite database, or one of another
  // application or a newer layout; a damaged file when checkIntegrity is set. A file that this
  // process may not write is opened read-only: restores work, saves are refused, and every read
  // outside a read transaction first looks whether another program changed the file (identity,
  // size, time, header, its log) and then opens it afresh, so that it sees what was saved.
  static std::unique_ptr<SqliteDatabase> open(const std::string& path, const Options& options);
  static std::unique_ptr<SqliteDatabase> open(const std::string& path) { return open(path, Options()); }
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  const std::string& path() const { return file; }
  bool readOnly() const { return readOnlyFile; }

  // Keyed by (dbTag, commitTag): the dbTag is the section's tag (see the driver's per-section
  // channel). Transmits are refused (notConnected) outside a save or for another commit tag than
  // the save's; receives outside a read transaction read the latest state. Results are
  // ChannelResult codes; lastProblem() says more after a failure.
  DataChannel& channel() override;

  void beginSave(int commitTag) override;
  void finishSave() override;
  void abandonSave() noexcept override;
  void beginRead(int commitTag) override;
  void finishRead() noexcept override;
  std::string lastProblem() const override { return problem; }

  // Every commit, in ascending tag order.
  std::vector<CommitSummary> commits();
  // The records of one commit, by section tag then kind; empty when there is no such commit.
  std::vector<RecordSummary> records(int commitTag);
  bool hasCommit(int commitTag);
  // Removes a commit and its records in one transaction; false when there was none.
  bool removeCommit(int commitTag);

  // Brings the records of a folder-per-record database (files "v<tag>_<commit>.zdxrec" and
  // "i<tag>_<commit>.zdxrec", as FileChannel writes them) into this file, in one transaction.
  // Every record file is checked as a receive checks it (regular file, size, framing, checksum,
  // the tags its name gives); one that fails, or a commit tag this file already holds, refuses
  // the whole import and nothing is added. Names of no record are skipped and counted.
  ImportSummary importFolder(const std::string& folder);

  // "" when PRAGMA quick_check finds the file sound, else its first finding.
  std::string integrityProblem();

  // For fault tests: called after each record a save or an import has written, with the count so
  // far.
  void setRecordHook(std::function<void(std::int64_t)> hook) { recordHook = std::move(hook); }

  // The largest record a receive or an import reads: 2^20 entries.
  static constexpr int largestRecord = 1 << 20;

 private:
  class Channel;
  class Statement;

  struct Signature;

  SqliteDatabase(std::string path, sqlite3* handle, bool readOnly);
  void closeHandle() noexcept;
  // For a read-only handle: opens the file afresh when another program changed it since.
  void reopenIfChanged();
  void prepareStatements();
  void createOrCheckSchema();
  // Runs a statement without results; throws DatabaseError with `what` and SQLite's reason.
  void execute(const char* sql, const char* what);
  [[noreturn]] void fail(const std::string& what, int code);
  std::string reason(int code) const;

  static std::int64_t keyOf(int commitTag, int sectionTag);
  static int sectionOf(std::int64_t key);
  // Deletes every record of a commit (inside the caller's transaction).
  void deleteRecordsOf(int commitTag, const std::string& what);
  int transmit(RecordKind kind, int sectionTag, int commitTag, const void* values, int count);
  int receive(RecordKind kind, int sectionTag, int commitTag, void* target, int count);

  std::string file;
  sqlite3* db = nullptr;
  bool readOnlyFile = false;
  int busyTimeout = 0;
  std::unique_ptr<Channel> recordChannel;
  // The statements on one table of records, [0] for Vectors and [1] for IDs.
  struct RecordStatements {
    std::unique_ptr<Statement> insert, select, removeCommit, count, list;
  };
  RecordStatements& statementsFor(RecordKind kind) {
    return kind == RecordKind::doubles ? perKind[0] : perKind[1];
  }
  RecordStatements perKind[2];
  std::unique_ptr<Statement> insertCommit, deleteCommit, updateCommit, selectCommits, selectCommit;
  bool saving = false;
  bool reading = false;
  int savingCommit = 0;
  std::int64_t savedRecords = 0;
  std::string problem;
  int lastSystemError = 0;  // errno of the statement that failed last, when SQLite kept none
  std::function<void(std::int64_t)> recordHook;
  // The file as it was when the read-only handle was opened (null for a writable one).
  std::unique_ptr<Signature> seen;
};

}  // namespace zdx
