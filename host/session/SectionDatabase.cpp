/*
 * Opens the kinds of section database and runs the script's save, restore and history operations
 * on them. Each operation takes a database pointer that may be null, turns it into a reference or
 * a refusal, calls the storage layer, and reports its exceptions and failed outcomes as script
 * errors that begin with the command. Saving and restoring go through the common record store,
 * while listing, removing and importing commits need the SQLite database. The factories decide
 * which of these a database offers by setting or leaving out its SQLite pointer.
 */
#include "host/session/SectionDatabase.h"

#include <filesystem>
#include <system_error>

#include "host/ChannelRecord.h"
#include "host/FileChannel.h"
#include "host/MemoryChannel.h"
#include "host/StopSignals.h"
#include "host/database/SectionTransfer.h"
#include "host/session/ScriptError.h"
#include "host/session/Sections.h"

namespace zdx::session {

// The first tag is dropped in favour of the section's own: sections 3 and 7 that both pass 0 at
// commit 1 are stored under (3, 1) and (7, 1). The four methods must use the same key, or a
// receive would not find what was sent.
int SectionRecordChannel::transmitVector(int, int commitTag, const Vector& record, const void* peer) {
  return store.transmitVector(key, commitTag, record, peer);
}

int SectionRecordChannel::receiveVector(int, int commitTag, Vector& record, const void* peer) {
  return store.receiveVector(key, commitTag, record, peer);
}

int SectionRecordChannel::transmitID(int, int commitTag, const ID& record, const void* peer) {
  return store.transmitID(key, commitTag, record, peer);
}

int SectionRecordChannel::receiveID(int, int commitTag, ID& record, const void* peer) {
  return store.receiveID(key, commitTag, record, peer);
}

namespace {

// A folder database of earlier versions: read, never written.
class FolderStore : public ChannelStore {
 public:
  FolderStore(DataChannel& folderChannel, std::string path)
      : ChannelStore(folderChannel), folder(std::move(path)) {}
  // Throws a DatabaseError because the command is not known here; the session's saveSections puts
  // it in front when it catches one.
  void beginSave(int) override {
    throw DatabaseError("the folder database " + zdx::quoted(folder) +
                        " is only read; save into a database file (\"database open FILE\"), and "
                        "bring these records into it with \"database import " +
                        folder + "\"");
  }

 private:
  std::string folder;
};

SectionDatabase& openDatabase(const std::string& command, SectionDatabase* database) {
  if (database == nullptr) {
    throw ScriptError(command +
                      ": no database is open; open one with \"database open FILE\" or "
                      "\"database memory\"");
  }
  return *database;
}

// A memory or folder database has a null file pointer and is refused with the same message as no
// database at all.
SqliteDatabase& openDatabaseFile(const std::string& command, SectionDatabase* database) {
  if (database == nullptr || database->file() == nullptr) {
    throw ScriptError(command + ": no database file is open; open one with \"database open FILE\"");
  }
  return *database->file();
}

// The result only borrows the sections, so none may be removed while it is in use.
std::vector<TaggedSection> taggedSections(const std::string& command, Sections& sections) {
  std::vector<TaggedSection> all;
  for (const int tag : sections.tags()) all.push_back({tag, &sections.find(command, tag)});
  return all;
}

// Gives "(no record, result N)" when there is no detail, and "(no record, result N; detail)" when
// there is one.
std::string outcomeDetail(const TransferOutcome& outcome) {
  return "(" + channelResultText(outcome.result) + ", result " + std::to_string(outcome.result) +
         (outcome.detail.empty() ? "" : "; " + outcome.detail) + ")";
}

}  // namespace

std::unique_ptr<SectionDatabase> SectionDatabase::inMemory() {
  auto channel = std::make_unique<MemoryChannel>();
  // The store works on the channel by reference. Moving the owning pointers leaves the channel
  // where it is, and the database declares its channel before its store, so the store is destroyed
  // first.
  auto store = std::make_unique<ChannelStore>(*channel);
  return std::unique_ptr<SectionDatabase>(
      new SectionDatabase(std::move(channel), std::move(store), nullptr, "memory"));
}

std::unique_ptr<SectionDatabase> SectionDatabase::inFile(const std::string& command, const std::string& path,
                                                         bool checkIntegrity) {
  SqliteDatabase::Options options;
  options.checkIntegrity = checkIntegrity;
  std::unique_ptr<SqliteDatabase> opened;
  try {
    opened = SqliteDatabase::open(path, options);
  } catch (const DatabaseError& failure) {
    throw ScriptError(command + ": " + failure.what());
  }
  // Taken before ownership moves into the store pointer. Both then point to one object: the store
  // pointer owns it, and this one only gives access to the SQLite operations. No separate channel
  // is needed, so that argument is null.
  SqliteDatabase* sqlite = opened.get();
  return std::unique_ptr<SectionDatabase>(new SectionDatabase(nullptr, std::move(opened), sqlite, path));
}

std::unique_ptr<SectionDatabase> SectionDatabase::inFolder(const std::string& command, const std::string& folder) {
  if (folder.empty()) throw ScriptError(command + ": the database folder name is empty");
  const auto refuse = [&](const std::string& reason) {
    return ScriptError(command + ": cannot open the database folder " + quoted(folder) + ": " + reason);
  };
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  // A missing folder may also set the error code, depending on the platform. It is left to the
  // next check, so that its message has the same wording everywhere.
  if (error && status.type() != std::filesystem::file_type::not_found) throw refuse(error.message());
  if (status.type() == std::filesystem::file_type::not_found) throw refuse("No such file or directory");
  if (!std::filesystem::is_directory(status)) throw refuse("Not a directory");
  auto channel = std::make_unique<FileChannel>(folder);
  auto store = std::make_unique<FolderStore>(*channel, folder);
  return std::unique_ptr<SectionDatabase>(
      new SectionDatabase(std::move(channel), std::move(store), nullptr, folder));
}

std::string channelResultText(int result) {
  switch (result) {
    case ChannelResult::noRecord:
      return "no record";
    case ChannelResult::wrongCount:
      return "a record of another size";
    case ChannelResult::corrupt:
      return "a damaged record";
    case ChannelResult::ioError:
      return "an input or output error";
    case ChannelResult::badRecord:
      return "a record without storage";
    case ChannelResult::notConnected:
      return "no connection";
    case ChannelResult::unexpectedTags:
      return "a record of other tags";
    case ChannelResult::timedOut:
      return "no answer in time";
    // Numbers not listed above get a general word; outcomeDetail prints the number beside it, so
    // they can still be told apart.
    default:
      return "failure";
  }
}

void saveSections(const std::string& command, SectionDatabase* database, Sections& sections, int commitTag) {
  SectionDatabase& open = openDatabase(command, database);
  TransferOutcome outcome;
  try {
    // A ScriptError from collecting the sections is not a DatabaseError, so it passes the handler
    // below and the command is not put in front twice.
    outcome = zdx::saveSections(open.store(), commitTag, taggedSections(command, sections));
  } catch (const DatabaseError& failure) {
    throw ScriptError(command + ": " + failure.what());
  }
  // Has to come before the general failure check: here the result is the number of a stop signal,
  // which outcomeDetail would read as a channel result.
  if (outcome.what == TransferOutcome::What::stopped) {
    throw ScriptError(command + ": interrupted by " + zdx::stopSignalName(outcome.result) +
                      " before the save of commit tag " + std::to_string(commitTag) +
                      " was complete; nothing of this save was kept");
  }
  if (!outcome.ok()) {
    throw ScriptError(command + ": " + sectionName(outcome.sectionTag) + " was not saved at commit tag " +
                      std::to_string(commitTag) + " " + outcomeDetail(outcome) +
                      (open.file() != nullptr ? "; nothing of this save was kept" : ""));
  }
}

void restoreSections(const std::string& command, SectionDatabase* database, Sections& sections, int commitTag) {
  SectionDatabase& open = openDatabase(command, database);
  TransferOutcome outcome;
  try {
    outcome = zdx::restoreSections(open.store(), commitTag, taggedSections(command, sections));
  } catch (const DatabaseError& failure) {
    throw ScriptError(command + ": " + failure.what());
  }
  // The first two failures have their own messages because a channel result would not explain
  // them: one is a section that could not be copied, the other a record that was read but names a
  // different tag. The remaining outcomes are reported with their channel result.
  switch (outcome.what) {
    case TransferOutcome::What::none:
      return;
    case TransferOutcome::What::noCopy:
      throw ScriptError(command + ": " + sectionName(outcome.sectionTag) + " could not be copied");
    case TransferOutcome::What::otherTag:
      throw ScriptError(command + ": the record of " + sectionName(outcome.sectionTag) + " at commit tag " +
                        std::to_string(commitTag) + " names tag " + std::to_string(outcome.namedTag));
    default:
      throw ScriptError(command + ": " + sectionName(outcome.sectionTag) + " was not restored from commit tag " +
                        std::to_string(commitTag) + " " + outcomeDetail(outcome));
  }
}

std::vector<int> commitTags(const std::string& command, SectionDatabase* database) {
  SqliteDatabase& file = openDatabaseFile(command, database);
  std::vector<int> all;
  try {
    for (const CommitSummary& commit : file.commits()) all.push_back(commit.commitTag);
  } catch (const DatabaseError& failure) {
    throw ScriptError(command + ": " + failure.what());
  }
  return all;
}

std::vector<int> commitSections(const std::string& command, SectionDatabase* database, int commitTag) {
  SqliteDatabase& file = openDatabaseFile(command, database);
  std::vector<int> all;
  try {
    // Tells a commit that does not exist, which is an error, from one without records, which gives
    // an empty list. The ScriptError thrown here passes the DatabaseError handler unchanged.
    if (!file.hasCommit(commitTag)) {
      throw ScriptError(command + ": " + quoted(file.path()) + " holds no commit " + std::to_string(commitTag));
    }
    for (const RecordSummary& record : file.records(commitTag)) {
      // A section can have several records in a commit. Comparing with the last tag is enough
      // because equal tags arrive next to each other: 1, 1, 2, 5, 5 becomes 1, 2, 5.
      if (all.empty() || all.back() != record.sectionTag) all.push_back(record.sectionTag);
    }
  } catch (const DatabaseError& failure) {
    throw ScriptError(command + ": " + failure.what());
  }
  return all;
}

void removeCommit(const std::string& command, SectionDatabase* database, int commitTag) {
  SqliteDatabase& file = openDatabaseFile(command, database);
  bool removed = false;
  try {
    removed = file.removeCommit(commitTag);
  } catch (const DatabaseError& failure) {
    throw ScriptError(command + ": " + failure.what());
  }
  // False means there was nothing to remove, which is reported as an error, unlike removing a
  // section by an unknown tag.
  if (!removed) {
    throw ScriptError(command + ": " + quoted(file.path()) + " holds no commit " + std::to_string(commitTag));
  }
}

ImportSummary importFolder(const std::string& command, SectionDatabase* database, const std::string& folder) {
  SqliteDatabase& file = openDatabaseFile(command, database);
  try {
    return file.importFolder(folder);
  } catch (const DatabaseError& failure) {
    throw ScriptError(command + ": " + failure.what());
  }
}

}  // namespace zdx::session
