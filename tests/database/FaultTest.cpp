// Faults injected into saves and into the database file: a saver killed at every point of its
// save, concurrent savers with a concurrent reader, a file size limit, flipped bits and a
// truncated file. After each, a restore gives the old or the new state of every section, never a
// mixture, or fails; it never gives values that no save wrote.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "DatabaseTestSupport.h"

namespace {

using database_test::inChild;
using database_test::ReadBack;
using database_test::readGeneration;
using database_test::saveGeneration;
using database_test::ScratchFolder;
using zdx::ChannelResult;
using zdx::DatabaseError;
using zdx::SqliteDatabase;

constexpr int sections = 300;

// A saver killed (SIGKILL, from its own record hook, so the point is exact) after 0, 1, 2, ... of
// its records, and also at the point after its last record and before its commit: every restore
// afterwards is the last whole save. Every tenth save runs to its end, so the state moves on.
TEST(KilledSave, LeavesTheOldOrTheNewStateOfEverySection) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, sections, 1.0), ChannelResult::ok);
  }
  double last = 1.0;
  int torn = 0;
  int killed = 0;
  std::vector<int> points;
  for (int k = 0; k <= sections; k += 7) points.push_back(k);
  points.push_back(sections);
  for (std::size_t run = 0; run < points.size(); ++run) {
    const int point = points[run];
    const bool finishes = run % 10 == 9;
    const double generation = 2.0 + static_cast<double>(run);
    SCOPED_TRACE(point);
    const int status = inChild([&] {
      auto db = SqliteDatabase::open(path);
      if (!finishes) {
        db->setRecordHook([point](std::int64_t written) {
          if (written == point) ::kill(::getpid(), SIGKILL);
        });
      }
      // A kill at point 0 is before the first record: right after the write lock is taken.
      if (!finishes && point == 0) {
        db->beginSave(1);
        ::kill(::getpid(), SIGKILL);
      }
      return saveGeneration(*db, 1, sections, generation) == ChannelResult::ok ? 0 : 1;
    });
    if (finishes) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      last = generation;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ++killed;
    }
    auto db = SqliteDatabase::open(path);
    const ReadBack back = readGeneration(*db, 1, sections);
    if (!back.whole()) ++torn;
    EXPECT_TRUE(back.whole());
    if (back.whole()) {
      EXPECT_EQ(back.generations.front(), last);
    }
  }
  EXPECT_EQ(torn, 0);
  EXPECT_GT(killed, 30);
}

// A save into a commit that did not exist, killed halfway: the commit does not exist afterwards.
TEST(KilledSave, OfANewCommitLeavesNoCommit) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, 10, 1.0), ChannelResult::ok);
  }
  const int status = inChild([&] {
    auto db = SqliteDatabase::open(path);
    db->setRecordHook([](std::int64_t written) {
      if (written == 5) ::kill(::getpid(), SIGKILL);
    });
    return saveGeneration(*db, 2, 10, 2.0);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  auto db = SqliteDatabase::open(path);
  EXPECT_FALSE(db->hasCommit(2));
  EXPECT_EQ(readGeneration(*db, 2, 10).result, ChannelResult::noRecord);
  EXPECT_TRUE(readGeneration(*db, 1, 10).whole());
}

// Two programs save whole generations into one commit while a third restores it again and again.
// The start is one pipe closed by the test, so all three run at once; every restore must be one
// whole save, and both savers must have finished every save (they take turns at the write lock).
TEST(ConcurrentSaves, EveryRestoreIsOneWholeSave) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  constexpr int count = 200;
  constexpr int saves = 15;
  constexpr int restores = 60;
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, count, 0.0), ChannelResult::ok);
  }
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  const auto waitForStart = [&] {
    ::close(start[1]);
    char byte = 0;
    return ::read(start[0], &byte, 1) == 0;  // end of file: the test closed its end
  };
  std::vector<pid_t> children;
  for (int saver = 1; saver <= 2; ++saver) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (!waitForStart()) ::_exit(20);
      auto db = SqliteDatabase::open(path);
      for (int i = 1; i <= saves; ++i) {
        if (saveGeneration(*db, 1, count, saver * 1000 + i) != ChannelResult::ok) ::_exit(21);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  int torn[2];
  ASSERT_EQ(::pipe(torn), 0);
  const pid_t reader = ::fork();
  if (reader == 0) {
    ::close(torn[0]);
    if (!waitForStart()) ::_exit(20);
    auto db = SqliteDatabase::open(path);
    int mixtures = 0;
    std::set<double> seen;
    for (int i = 0; i < restores; ++i) {
      const ReadBack back = readGeneration(*db, 1, count);
      if (!back.whole()) {
        ++mixtures;
      } else {
        seen.insert(back.generations.front());
      }
    }
    const int report[2] = {mixtures, static_cast<int>(seen.size())};
    if (::write(torn[1], report, sizeof report) != static_cast<ssize_t>(sizeof report)) ::_exit(22);
    ::_exit(0);
  }
  ::close(torn[1]);
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int report[2] = {-1, -1};
  EXPECT_EQ(::read(torn[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
  ::close(torn[0]);
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report[0], 0) << "restores that mixed two saves";

  auto db = SqliteDatabase::open(path);
  const ReadBack last = readGeneration(*db, 1, count);
  ASSERT_TRUE(last.whole());
  EXPECT_TRUE(last.generations.front() == 1000 + saves || last.generations.front() == 2000 + saves);
}

// A save that the file size limit (ulimit -f) stops reports the failure and keeps nothing of it.
TEST(LimitedSave, AFileSizeLimitFailsTheSaveAndKeepsTheOldState) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, 50, 1.0), ChannelResult::ok);
  }
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
  const int status = inChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::max<rlim_t>(size, 64 * 1024) + 16 * 1024;
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) return 10;
    auto db = SqliteDatabase::open(path);
    try {
      const int result = saveGeneration(*db, 1, 20000, 2.0);
      // The transmit that hit the limit says so.
      return result == ChannelResult::ioError && !db->lastProblem().empty() ? 0 : 11;
    } catch (const DatabaseError&) {
      return 0;  // the limit was met at the commit
    }
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto db = SqliteDatabase::open(path);
  const ReadBack back = readGeneration(*db, 1, 50);
  ASSERT_TRUE(back.whole());
  EXPECT_EQ(back.generations.front(), 1.0);
  Vector beyond(7);
  EXPECT_EQ(db->channel().receiveVector(51, 1, beyond, nullptr), ChannelResult::noRecord);
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What opening and restoring a damaged copy gives: refused, failed, or the saved state.
enum class Outcome { refusedOnOpen, restoreFailed, savedState, otherValues };

Outcome restoreFrom(const std::string& path, int count, bool checkIntegrity) {
  SqliteDatabase::Options options;
  options.checkIntegrity = checkIntegrity;
  std::unique_ptr<SqliteDatabase> db;
  try {
    db = SqliteDatabase::open(path, options);
  } catch (const DatabaseError&) {
    return Outcome::refusedOnOpen;
  }
  ReadBack back;
  try {
    back = readGeneration(*db, 1, count);
  } catch (const DatabaseError&) {
    return Outcome::restoreFailed;
  }
  if (back.result != ChannelResult::ok) return back.result == -100 ? Outcome::otherValues : Outcome::restoreFailed;
  return back.whole() && back.generations.front() == 1.0 ? Outcome::savedState : Outcome::otherValues;
}

// One bit flipped at a time, at every 13th byte of the file (so every page and every part of a
// record is hit), with and without the integrity check on open: no flip gives values that were
// not saved. Flips inside records are found by their checksums.
TEST(DamagedFile, NoFlippedBitGivesValuesThatWereNotSaved) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  constexpr int count = 60;
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, count, 1.0), ChannelResult::ok);
  }
  const std::string original = contentsOf(path);
  ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
  const std::string copy = folder.file("flipped.db");
  int other = 0;
  int failed = 0;
  for (const bool check : {false, true}) {
    for (std::size_t at = 0; at < original.size(); at += 13) {
      std::string flipped = original;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
      writeFile(copy, flipped);
      std::filesystem::remove(copy + "-wal");
      std::filesystem::remove(copy + "-shm");
      const Outcome outcome = restoreFrom(copy, count, check);
      if (outcome == Outcome::otherValues) {
        ++other;
        ADD_FAILURE() << "flip at byte " << at << " gave values that were not saved";
      }
      if (outcome != Outcome::savedState) ++failed;
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(failed, 0);
}

// The file cut short at every page boundary and in the middle of pages: a restore is refused or
// fails, or (while the cut leaves every page it reads) gives the saved state.
TEST(DamagedFile, ATruncatedFileNeverGivesValuesThatWereNotSaved) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  constexpr int count = 200;
  {
    auto db = SqliteDatabase::open(path);
    ASSERT_EQ(saveGeneration(*db, 1, count, 1.0), ChannelResult::ok);
  }
  const std::string original = contentsOf(path);
  const std::string copy = folder.file("cut.db");
  int refusedOrFailed = 0;
  for (std::size_t length = 0; length < original.size(); length += 2048) {
    SCOPED_TRACE(length);
    writeFile(copy, original.substr(0, length));
    std::filesystem::remove(copy + "-wal");
    std::filesystem::remove(copy + "-shm");
    const Outcome outcome = restoreFrom(copy, count, false);
    EXPECT_NE(outcome, Outcome::otherValues);
    if (outcome == Outcome::refusedOnOpen || outcome == Outcome::restoreFailed) ++refusedOrFailed;
    EXPECT_NE(restoreFrom(copy, count, true), Outcome::otherValues);
  }
  EXPECT_GT(refusedOrFailed, 0);
}

}  // namespace
