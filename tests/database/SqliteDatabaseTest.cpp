// The SQLite section database through its own interface: opening and refusing files, saves and
// restores, commit history, refusals of damaged or unfit records, read-only files, a busy file.
#include "host/database/SqliteDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <malloc.h>

#include <fstream>

#include "DatabaseTestSupport.h"
#include "host/FileChannel.h"
#include "matrix/ID.h"

namespace {

using database_test::inChild;
using database_test::readGeneration;
using database_test::recordOf;
using database_test::saveGeneration;
using database_test::ScratchFolder;
using ::testing::HasSubstr;
using zdx::ChannelResult;
using zdx::DatabaseError;
using zdx::SqliteDatabase;

std::string openFailure(const std::string& path, const SqliteDatabase::Options& options = {}) {
  try {
    SqliteDatabase::open(path, options);
  } catch (const DatabaseError& failure) {
    return failure.what();
  }
  return "";
}

// The key of a record, as the file's layout defines it: commit × 2^32 + (section + 2^31).
std::string key(int commit, int section) {
  return std::to_string(static_cast<long long>(commit) * 4294967296LL + section + 2147483648LL);
}

// Runs SQL on the file directly, as a damaging program would.
void tamper(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(SqliteDatabase, SavedSectionsComeBackBitForBit) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, 5, 1.0), ChannelResult::ok);
    db->beginSave(2);
    Vector special(3);
    special(0) = -0.0;
    special(1) = std::numeric_limits<double>::quiet_NaN();
    special(2) = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(db->channel().transmitVector(9, 2, special, nullptr), ChannelResult::ok);
    ID codes(2);
    codes(0) = -7;
    codes(1) = 2147483647;
    EXPECT_EQ(db->channel().transmitID(9, 2, codes, nullptr), ChannelResult::ok);
    Vector none(0);
    EXPECT_EQ(db->channel().transmitVector(10, 2, none, nullptr), ChannelResult::ok);
    db->finishSave();
  }
  // Another connection, as a later run would read it.
  auto db = SqliteDatabase::open(path);
  const auto back = readGeneration(*db, 1, 5);
  EXPECT_TRUE(back.whole());
  EXPECT_EQ(back.generations.front(), 1.0);

  Vector special(3);
  ASSERT_EQ(db->channel().receiveVector(9, 2, special, nullptr), ChannelResult::ok);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(special(0)), std::bit_cast<std::uint64_t>(-0.0));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(special(1)),
            std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(special(2), -std::numeric_limits<double>::infinity());
  ID codes(2);
  ASSERT_EQ(db->channel().receiveID(9, 2, codes, nullptr), ChannelResult::ok);
  EXPECT_EQ(codes(0), -7);
  EXPECT_EQ(codes(1), 2147483647);
  Vector none(0);
  EXPECT_EQ(db->channel().receiveVector(10, 2, none, nullptr), ChannelResult::ok);
}

TEST(SqliteDatabase, ReceivesRefuseWhatDoesNotFitAndLeaveTheTarget) {
  ScratchFolder folder;
  auto db = SqliteDatabase::open(folder.file("sections.db"));
  ASSERT_EQ(saveGeneration(*db, 1, 2, 3.0), ChannelResult::ok);
  struct Case {
    const char* name;
    int tag;
    int commit;
    int size;
    int expected;
  };
  const Case cases[] = {
      {"no such section", 3, 1, 7, ChannelResult::noRecord},
      {"no such commit", 1, 2, 7, ChannelResult::noRecord},
      {"shorter target", 1, 1, 6, ChannelResult::wrongCount},
      {"longer target", 1, 1, 8, ChannelResult::wrongCount},
      {"empty target", 1, 1, 0, ChannelResult::wrongCount},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Vector target(row.size);
    for (int i = 0; i < row.size; ++i) target(i) = -5.0;
    EXPECT_EQ(db->channel().receiveVector(row.tag, row.commit, target, nullptr), row.expected);
    for (int i = 0; i < row.size; ++i) EXPECT_EQ(target(i), -5.0);
  }
  // An ID is another kind: the Vector record of the same tags is not it.
  ID codes(7);
  EXPECT_EQ(db->channel().receiveID(1, 1, codes, nullptr), ChannelResult::noRecord);
  // A host vector that claims entries without storage.
  Vector broken(0);
  broken.size = 7;
  EXPECT_EQ(db->channel().receiveVector(1, 1, broken, nullptr), ChannelResult::badRecord);
  broken.size = 0;
}

TEST(SqliteDatabase, TransmitsOutsideASaveAreRefused) {
  ScratchFolder folder;
  auto db = SqliteDatabase::open(folder.file("sections.db"));
  const Vector record = recordOf(1, 1.0);
  EXPECT_EQ(db->channel().transmitVector(1, 1, record, nullptr), ChannelResult::notConnected);
  db->beginSave(4);
  EXPECT_EQ(db->channel().transmitVector(1, 5, record, nullptr), ChannelResult::unexpectedTags);
  db->abandonSave();
  EXPECT_TRUE(db->commits().empty());
}

// Each check of a stored record, damaged in the file behind the database's back: the record is
// refused and the target keeps what it held.
TEST(SqliteDatabase, DamagedRecordsAreRefused) {
  struct Case {
    const char* name;
    std::string sql;
    int expected;
  };
  const std::string two = " WHERE key = " + key(1, 2);
  const Case cases[] = {
      {"payload", "UPDATE records SET payload = zeroblob(56)" + two, ChannelResult::corrupt},
      {"checksum", "UPDATE records SET checksum = checksum + 1" + two, ChannelResult::corrupt},
      {"payload one byte short", "UPDATE records SET payload = substr(payload, 1, 55)" + two,
       ChannelResult::corrupt},
      {"payload longer", "UPDATE records SET payload = payload || x'00'" + two, ChannelResult::corrupt},
      {"payload not a blob", "UPDATE records SET payload = 'text'" + two, ChannelResult::corrupt},
      {"count", "UPDATE records SET entries = 6" + two, ChannelResult::wrongCount},
      {"count impossible", "UPDATE records SET entries = -1" + two, ChannelResult::corrupt},
      {"record of section 1 under tag 2",
       "DELETE FROM records" + two + "; UPDATE records SET key = " + key(1, 2) + " WHERE key = " + key(1, 1),
       ChannelResult::corrupt},
      {"record of commit 2 under commit 1",
       "DELETE FROM records" + two + "; UPDATE records SET key = " + key(1, 2) + " WHERE key = " + key(2, 2),
       ChannelResult::corrupt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    const std::string path = folder.file("sections.db");
    {
      auto db = SqliteDatabase::open(path);
      ASSERT_EQ(saveGeneration(*db, 1, 3, 1.0), ChannelResult::ok);
      ASSERT_EQ(saveGeneration(*db, 2, 3, 2.0), ChannelResult::ok);
    }
    tamper(path, row.sql);
    auto db = SqliteDatabase::open(path);
    Vector target(7);
    for (int i = 0; i < 7; ++i) target(i) = -5.0;
    EXPECT_EQ(db->channel().receiveVector(2, 1, target, nullptr), row.expected);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(target(i), -5.0);
    // The other records of the commit are still whole.
    Vector other(7);
    EXPECT_EQ(db->channel().receiveVector(3, 1, other, nullptr), ChannelResult::ok);
  }
}

// A record whose stored length is not what the target needs is refused without its entries being
// read: a 64 MiB payload under a count of 7 costs SQLite no memory of its size.
TEST(SqliteDatabase, AnOversizedRecordIsRefusedBeforeItIsRead) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, 2, 1.0), ChannelResult::ok);
  }
  tamper(path, "UPDATE records SET payload = zeroblob(67108864) WHERE key = " + key(1, 1));
  tamper(path, "UPDATE records SET entries = 100000 WHERE key = " + key(1, 2));
  auto db = SqliteDatabase::open(path);
  sqlite3_memory_highwater(1);
  const sqlite3_int64 before = sqlite3_memory_used();
  Vector target(7);
  EXPECT_EQ(db->channel().receiveVector(1, 1, target, nullptr), ChannelResult::corrupt);
  EXPECT_EQ(db->channel().receiveVector(2, 1, target, nullptr), ChannelResult::wrongCount);
  EXPECT_LT(sqlite3_memory_highwater(0) - before, 1 << 20);
}

TEST(SqliteDatabase, ASaveToAnExistingCommitReplacesItWhole) {
  ScratchFolder folder;
  auto db = SqliteDatabase::open(folder.file("sections.db"));
  ASSERT_EQ(saveGeneration(*db, 1, 5, 1.0), ChannelResult::ok);
  ASSERT_EQ(saveGeneration(*db, 1, 3, 2.0), ChannelResult::ok);
  const auto commits = db->commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].records, 3);
  const auto records = db->records(1);
  ASSERT_EQ(records.size(), 3u);
  Vector gone(7);
  EXPECT_EQ(db->channel().receiveVector(4, 1, gone, nullptr), ChannelResult::noRecord);
  EXPECT_TRUE(readGeneration(*db, 1, 3).whole());
}

TEST(SqliteDatabase, KeepsEveryCommitUntilItIsRemoved) {
  ScratchFolder folder;
  auto db = SqliteDatabase::open(folder.file("sections.db"));
  EXPECT_TRUE(db->commits().empty());
  for (const int commit : {3, -2, 7}) ASSERT_EQ(saveGeneration(*db, commit, 2, commit), ChannelResult::ok);
  db->beginSave(5);
  const Vector record = recordOf(1, 5.0);
  db->channel().transmitVector(1, 5, record, nullptr);
  ID codes(3);
  db->channel().transmitID(1, 5, codes, nullptr);
  db->finishSave();

  std::vector<int> tags;
  for (const auto& commit : db->commits()) tags.push_back(commit.commitTag);
  EXPECT_EQ(tags, (std::vector<int>{-2, 3, 5, 7}));
  EXPECT_GT(db->commits()[0].savedAt, 1700000000);
  const auto records = db->records(5);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, zdx::RecordKind::doubles);
  EXPECT_EQ(records[0].entries, 7);
  EXPECT_EQ(records[1].kind, zdx::RecordKind::ints);
  EXPECT_EQ(records[1].entries, 3);
  EXPECT_TRUE(db->records(99).empty());

  EXPECT_TRUE(db->removeCommit(3));
  EXPECT_FALSE(db->removeCommit(3));
  EXPECT_FALSE(db->hasCommit(3));
  EXPECT_TRUE(db->records(3).empty());
  EXPECT_TRUE(readGeneration(*db, 7, 2).whole());
  EXPECT_EQ(db->commits().size(), 3u);
}

TEST(SqliteDatabase, FilesThatAreNoSectionDatabaseAreRefused) {
  ScratchFolder folder;
  EXPECT_EQ(openFailure(""), "the database file name is empty");
  {
    std::ofstream text(folder.file("notes.txt"));
    text << "these are not records, but they are long enough to fill a database header of one hundred "
            "bytes, which SQLite reads first\n";
  }
  EXPECT_THAT(openFailure(folder.file("notes.txt")), HasSubstr("file is not a database"));
  tamper(folder.file("other.db"), "CREATE TABLE t(x)");
  EXPECT_THAT(openFailure(folder.file("other.db")), HasSubstr("an SQLite file but no section database"));
  { auto db = SqliteDatabase::open(folder.file("newer.db")); }
  tamper(folder.file("newer.db"), "PRAGMA user_version = 2");
  EXPECT_THAT(openFailure(folder.file("newer.db")), HasSubstr("written by a newer program (layout 2)"));
  EXPECT_THAT(openFailure(folder.file("no/such/folder.db")), HasSubstr("cannot open the database file"));
  // A file of nothing is a new database.
  { std::ofstream empty(folder.file("empty.db")); }
  EXPECT_EQ(openFailure(folder.file("empty.db")), "");
}

// A FIFO, a directory or a device is refused before SQLite opens it, without waiting for a writer
// on the FIFO (a child with an alarm shows that nothing blocks).
TEST(SqliteDatabase, OnlyRegularFilesAreOpened) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo(folder.file("fifo.db").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.file("folder.db"));
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {folder.file("fifo.db"), "it is a FIFO"},
      {folder.file("folder.db"), "it is a directory"},
      {"/dev/null", "it is a device"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path);
    const int status = inChild([&] {
      ::alarm(20);
      const std::string text = openFailure(row.path);
      return text == "cannot open the database file \"" + row.path + "\": " + row.reason ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the open did not return";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(SqliteDatabase, IntegrityCheckOnOpenFindsADamagedFile) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, 400, 1.0), ChannelResult::ok);
    EXPECT_EQ(db->integrityProblem(), "");
  }
  SqliteDatabase::Options checked;
  checked.checkIntegrity = true;
  EXPECT_EQ(openFailure(path, checked), "");
  // No page type at the head of the sixth page (a leaf of the records' tree).
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(5 * 4096);
    const std::string garbage(8, '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  EXPECT_THAT(openFailure(path, checked), HasSubstr("is damaged: "));
}

// A second saver waits for the first up to its busy timeout, then gets a clear error; a reader is
// not held up by a save in progress and sees the state before it.
TEST(SqliteDatabase, ABusyFileIsAClearErrorAfterTheTimeout) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  auto first = SqliteDatabase::open(path);
  ASSERT_EQ(saveGeneration(*first, 1, 3, 1.0), ChannelResult::ok);
  SqliteDatabase::Options impatient;
  impatient.busyTimeoutMs = 50;
  auto second = SqliteDatabase::open(path, impatient);

  first->beginSave(1);
  const Vector record = recordOf(1, 2.0);
  ASSERT_EQ(first->channel().transmitVector(1, 1, record, nullptr), ChannelResult::ok);
  try {
    second->beginSave(1);
    ADD_FAILURE() << "the second save began";
  } catch (const DatabaseError& failure) {
    EXPECT_EQ(
        std::string(failure.what()),
        "cannot save commit 1 in \"" + path + "\": the file is busy: another program held it for more than 50 ms");
  }
  EXPECT_TRUE(readGeneration(*second, 1, 3).whole());
  EXPECT_EQ(readGeneration(*second, 1, 3).generations.front(), 1.0);
  first->abandonSave();
  EXPECT_EQ(saveGeneration(*second, 1, 3, 3.0), ChannelResult::ok);
  EXPECT_EQ(readGeneration(*first, 1, 3).generations.front(), 3.0);
}

// Commit 1 of sections 1 to 3 (generation 1) in `path`, then the file made read-only and its folder
// writable by its owner alone, as another user's database is to a reader.
void makeReadOnlyDatabase(const ScratchFolder& folder, const std::string& path) {
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, 3, 1.0), ChannelResult::ok);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
}

// A file this process may not write: restores work, saves and removals are refused, and the file is
// unchanged. Run in a child without root's rights (root may write any file).
TEST(SqliteDatabase, AReadOnlyFileIsRestoredFromButNotSavedInto) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  makeReadOnlyDatabase(folder, path);
  if (HasFatalFailure()) return;
  const int status = inChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
    auto db = SqliteDatabase::open(path);
    if (!db->readOnly()) return 11;
    if (!readGeneration(*db, 1, 3).whole()) return 12;
    try {
      db->beginSave(2);
      return 13;
    } catch (const DatabaseError& failure) {
      if (std::string(failure.what()) != "cannot save into \"" + path + "\": the file is read-only") return 14;
    }
    try {
      db->removeCommit(1);
      return 15;
    } catch (const DatabaseError&) {
    }
    return db->commits().size() == 1 ? 0 : 16;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Anything but a regular file in place of the write-ahead log or its shared-memory index is named,
// with what it is, instead of SQLite's "disk I/O error" or "unable to open database file".
TEST(SqliteDatabase, SideFilesThatAreNoRegularFilesAreNamed) {
  struct Case {
    const char* suffix;
    const char* role;
    const char* kind;
  };
  const Case cases[] = {
      {"-wal", "its write-ahead log", "a FIFO"},          {"-wal", "its write-ahead log", "a directory"},
      {"-wal", "its write-ahead log", "a symbolic link"}, {"-shm", "its shared-memory index", "a FIFO"},
      {"-shm", "its shared-memory index", "a directory"}, {"-shm", "its shared-memory index", "a symbolic link"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.suffix) + " " + row.kind);
    ScratchFolder folder;
    const std::string path = folder.file("sections.db");
    {
      auto db = SqliteDatabase::open(path);
      ASSERT_EQ(saveGeneration(*db, 1, 3, 1.0), ChannelResult::ok);
    }
    const std::string side = path + row.suffix;
    const std::string kind = row.kind;
    if (kind == "a FIFO") {
      ASSERT_EQ(::mkfifo(side.c_str(), 0600), 0);
    } else if (kind == "a directory") {
      ASSERT_TRUE(std::filesystem::create_directory(side));
    } else {
      std::ofstream(folder.file("elsewhere")) << "x";
      ASSERT_EQ(::symlink(folder.file("elsewhere").c_str(), side.c_str()), 0);
    }
    const int status = inChild([&] {
      ::alarm(20);  // nothing waits on the FIFO
      const std::string text = openFailure(path);
      const std::string expected = "cannot open the database file \"" + path + "\": " + row.role + " \"" + side +
                                   "\" is " + row.kind + ", not a regular file; SQLite keeps that file " +
                                   "beside the database: remove it or move it away";
      if (text != expected) std::fprintf(stderr, "got: %s\n", text.c_str());
      return text == expected ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the open did not return";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A reader that may write neither the file nor its folder reads it as it stands (immutable). Once
// the owner saves, whether it keeps the file open, closes it, or puts another file in its place,
// the reader's next restores see the new state: never a false "no record", never the old values.
TEST(SqliteDatabase, AReadOnlyReaderSeesWhatTheOwnerSavedLater) {
  enum class Owner { keepsItOpen, closesIt, replacesTheFile };
  for (const Owner owner : {Owner::keepsItOpen, Owner::closesIt, Owner::replacesTheFile}) {
    SCOPED_TRACE(static_cast<int>(owner));
    ScratchFolder folder;
    const std::string path = folder.file("sections.db");
    makeReadOnlyDatabase(folder, path);
    if (HasFatalFailure()) return;
    int opened[2];
    int saved[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(saved), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
      ::alarm(60);
      int status = 0;
      try {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        auto db = SqliteDatabase::open(path);
        const auto first = readGeneration(*db, 1, 3);
        if (!first.whole() || first.generations.front() != 1.0) status = 11;
        char byte = 'o';
        if (::write(opened[1], &byte, 1) != 1 || ::read(saved[0], &byte, 1) != 1) ::_exit(12);
        for (int again = 0; again < 3 && status == 0; ++again) {
          const auto replaced = readGeneration(*db, 1, 3);
          const auto added = readGeneration(*db, 2, 3);
          if (!replaced.whole() || replaced.generations.front() != 2.0) status = 13;
          if (!added.whole() || added.generations.front() != 3.0) status = 14;
          Vector one(7);
          if (db->channel().receiveVector(1, 2, one, nullptr) != ChannelResult::ok || one(1) != 3.0) status = 15;
          if (db->commits().size() != 2) status = 16;
        }
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "reader: %s\n", failure.what());
        status = 17;
      }
      ::_exit(status);
    }
    char byte = 0;
    ASSERT_EQ(::read(opened[0], &byte, 1), 1);
    std::unique_ptr<SqliteDatabase> kept;
    if (owner == Owner::replacesTheFile) {
      const std::string next = folder.file("next.db");
      {
        auto db = SqliteDatabase::open(next);
        ASSERT_EQ(saveGeneration(*db, 1, 3, 2.0), ChannelResult::ok);
        ASSERT_EQ(saveGeneration(*db, 2, 3, 3.0), ChannelResult::ok);
      }
      ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
    } else {
      kept = SqliteDatabase::open(path);
      ASSERT_EQ(saveGeneration(*kept, 1, 3, 2.0), ChannelResult::ok);
      ASSERT_EQ(saveGeneration(*kept, 2, 3, 3.0), ChannelResult::ok);
      if (owner == Owner::closesIt) kept.reset();
    }
    byte = 's';
    ASSERT_EQ(::write(saved[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(reader, &status, 0);
    for (const int fd : {opened[0], opened[1], saved[0], saved[1]}) ::close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// An import streams: the heap holds a few records at a time however many the folder has (16 of
// 4 MiB here: about 3.5 held at once, all 16 before), and it stays one transaction: a damaged
// last record leaves the database without any of the others.
TEST(SqliteDatabase, AnImportHoldsAFewRecordsAtOnceAndAddsAllOrNone) {
  ScratchFolder folder;
  const std::string records = folder.file("records");
  constexpr int count = 16;
  constexpr int entries = 1 << 19;
  constexpr double recordBytes = 8.0 * entries;
  {
    zdx::FileChannel channel(records);
    ASSERT_EQ(channel.setUpConnection(), ChannelResult::ok);
    Vector big(entries);
    for (int tag = 1; tag <= count; ++tag) {
      for (int i = 0; i < entries; ++i) big(i) = tag + i * 0.25;
      ASSERT_EQ(channel.transmitVector(tag, 1, big, nullptr), ChannelResult::ok);
    }
  }
  const std::string path = folder.file("sections.db");
  {
    auto db = SqliteDatabase::open(path);
    const auto heapInUse = [] { return static_cast<double>(::mallinfo2().uordblks); };
    const double before = heapInUse();
    double highest = before;
    db->setRecordHook([&](std::int64_t) { highest = std::max(highest, heapInUse()); });
    const auto summary = db->importFolder(records);
    EXPECT_EQ(summary.records, count);
    if (before > 0) {  // a sanitizer's allocator answers nothing here
      EXPECT_LT(highest - before, 6 * recordBytes)
          << "held at once: " << (highest - before) / recordBytes << " records";
    }
    Vector back(entries);
    ASSERT_EQ(db->channel().receiveVector(count, 1, back, nullptr), ChannelResult::ok);
    EXPECT_EQ(back(entries - 1), count + (entries - 1) * 0.25);
  }
  // Commit 2 of small records, its last one damaged: nothing of it is added.
  const std::string second = folder.file("second");
  {
    zdx::FileChannel channel(second);
    ASSERT_EQ(channel.setUpConnection(), ChannelResult::ok);
    for (int tag = 1; tag <= count; ++tag) {
      ASSERT_EQ(channel.transmitVector(tag, 2, recordOf(tag, 2.0), nullptr), ChannelResult::ok);
    }
  }
  {
    std::fstream damaged(second + "/v" + std::to_string(count) + "_2.zdxrec",
                         std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(30);
    damaged.put('\x55');
  }
  auto db = SqliteDatabase::open(path);
  try {
    db->importFolder(second);
    ADD_FAILURE() << "a damaged record was imported";
  } catch (const DatabaseError& failure) {
    EXPECT_THAT(failure.what(), HasSubstr("v16_2.zdxrec: it is damaged"));
  }
  EXPECT_FALSE(db->hasCommit(2));
  EXPECT_EQ(db->records(2).size(), 0u);
}

}  // namespace
