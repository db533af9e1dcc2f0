// Shared pieces of the database tests: a scratch folder, records of a known "generation", reading
// a whole commit back in one read, and running a piece of work in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/ChannelRecord.h"
#include "host/database/SqliteDatabase.h"
#include "matrix/Vector.h"

namespace database_test {

// A fresh folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zdxdb.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
    root = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(root, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return root; }
  std::string file(const std::string& name) const { return root + "/" + name; }

 private:
  std::string root;
};

// The seven-entry record of section `tag` in save number `generation`: every entry tells both, so a
// record from another save or of another section is seen at once.
inline Vector recordOf(int tag, double generation) {
  Vector v(7);
  v(0) = tag;
  v(1) = generation;
  for (int i = 2; i < 7; ++i) v(i) = generation * i + tag * 0.5;
  return v;
}

// Saves sections 1..count as `generation` under `commitTag`, in one save. ok or the first failure.
inline int saveGeneration(zdx::SqliteDatabase& db, int commitTag, int count, double generation) {
  db.beginSave(commitTag);
  for (int tag = 1; tag <= count; ++tag) {
    const Vector record = recordOf(tag, generation);
    const int result = db.channel().transmitVector(tag, commitTag, record, nullptr);
    if (result < 0) {
      db.abandonSave();
      return result;
    }
  }
  db.finishSave();
  return zdx::ChannelResult::ok;
}

// What one read of a whole commit found.
struct ReadBack {
  int result = zdx::ChannelResult::ok;  // the first failing receive, or ok
  std::vector<double> generations;      // per section, when every record was whole
  bool whole() const;                   // ok and one generation throughout
};

inline bool ReadBack::whole() const {
  if (result != zdx::ChannelResult::ok || generations.empty()) return false;
  for (const double g : generations) {
    if (g != generations.front()) return false;
  }
  return true;
}

// Reads sections 1..count of `commitTag` in one read and checks that each record is the one
// recordOf gives for its tag and some generation.
inline ReadBack readGeneration(zdx::SqliteDatabase& db, int commitTag, int count) {
  ReadBack back;
  db.beginRead(commitTag);
  for (int tag = 1; tag <= count; ++tag) {
    Vector record(7);
    const int result = db.channel().receiveVector(tag, commitTag, record, nullptr);
    if (result < 0) {
      back.result = result;
      break;
    }
    const double generation = record(1);
    const Vector expected = recordOf(tag, generation);
    for (int i = 0; i < 7; ++i) {
      if (record(i) != expected(i)) back.result = -100;  // a record that no save wrote
    }
    back.generations.push_back(generation);
  }
  db.finishRead();
  return back;
}

// Runs `body` in a child process (which must not return into the test) and waits for it; the wait
// status. The child's own exit status is `body`'s result.
inline int inChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    int status = 99;
    try {
      status = body();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "child: %s\n", failure.what());
      status = 98;
    } catch (...) {
      status = 98;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

}  // namespace database_test
