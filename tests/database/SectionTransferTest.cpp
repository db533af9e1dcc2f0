// Saves and restores of sections made by the built plug-in: a save is all or nothing, a restore
// reads each record once and changes sections only when every record was read and checked.
#include "host/database/SectionTransfer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>

#include "DatabaseTestSupport.h"
#include "host/testing/FailingChannel.h"
#include "host/MemoryChannel.h"
#include "host/StopSignals.h"
#include "host/database/SqliteDatabase.h"
#include "plugin/PluginTestSupport.h"

namespace {

using database_test::ScratchFolder;
using zdx::ChannelResult;
using zdx::TransferOutcome;
using What = zdx::TransferOutcome::What;

// Keeps the last record a section sends: its tag and six constants.
class LastRecord : public DataChannel {
 public:
  bool isDatastore() const override { return true; }
  int setUpConnection() override { return 0; }
  int transmitVector(int, int, const Vector& record, const void*) override {
    values.assign(record.data, record.data + record.size);
    return 0;
  }
  int receiveVector(int, int, Vector&, const void*) override { return ChannelResult::noRecord; }
  int transmitID(int, int, const ID&, const void*) override { return 0; }
  int receiveID(int, int, ID&, const void*) override { return ChannelResult::noRecord; }
  std::vector<double> values;
};

// A store that hands every call to another, with a channel of its own in between.
class StoreWithChannel : public zdx::RecordStore {
 public:
  StoreWithChannel(zdx::RecordStore& wrapped, DataChannel& channel) : inner(wrapped), between(channel) {}
  DataChannel& channel() override { return between; }
  void beginSave(int commitTag) override { inner.beginSave(commitTag); }
  void finishSave() override { inner.finishSave(); }
  void abandonSave() noexcept override { inner.abandonSave(); }
  void beginRead(int commitTag) override { inner.beginRead(commitTag); }
  void finishRead() noexcept override { inner.finishRead(); }

 private:
  zdx::RecordStore& inner;
  DataChannel& between;
};

class SectionTransferTest : public plugintest::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    passBanner();
  }
  void TearDown() override {
    owned.clear();
    PluginTest::TearDown();
  }

  // Sections 1..count with E1 = base + tag (and the worked example's other constants).
  void makeSections(int count, double base) {
    owned.clear();
    for (int tag = 1; tag <= count; ++tag) {
      owned.push_back(make({std::to_string(tag), zdx::formatDouble(base + tag), "18", "0.5", "3", "1"}));
      ASSERT_NE(owned.back(), nullptr);
    }
  }
  std::vector<zdx::TaggedSection> tagged() {
    std::vector<zdx::TaggedSection> all;
    for (const auto& section : owned) all.push_back({section->getTag(), section.get()});
    return all;
  }
  // The E1 of every section, read back through its own send.
  std::vector<double> moduli() {
    std::vector<double> all;
    for (const auto& section : owned) {
      LastRecord record;
      section->sendSelf(0, record);
      all.push_back(record.values.at(1));
    }
    return all;
  }

  std::vector<std::unique_ptr<zdx::Section>> owned;
};

// Commit 1 holds the sections with E1 = 10 + tag, commit 2 those with 20 + tag; the sections hold
// commit 2's values. A restore of commit 1 with one record damaged, or one missing, fails at that
// record and leaves every section, those before it included, with commit 2's values.
TEST_F(SectionTransferTest, ARestoreThatFailsChangesNoSection) {
  ScratchFolder folder;
  const std::string path = folder.file("sections.db");
  auto db = zdx::SqliteDatabase::open(path);
  makeSections(5, 10.0);
  ASSERT_TRUE(zdx::saveSections(*db, 1, tagged()).ok());
  makeSections(5, 20.0);
  ASSERT_TRUE(zdx::saveSections(*db, 2, tagged()).ok());
  const std::vector<double> current = {21, 22, 23, 24, 25};
  ASSERT_EQ(moduli(), current);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // Section 4 of commit 1: key 1 × 2^32 + (4 + 2^31).
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE records SET checksum = checksum + 1 WHERE key = 6442450948", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  TransferOutcome outcome = zdx::restoreSections(*db, 1, tagged());
  EXPECT_EQ(outcome.what, What::notReceived);
  EXPECT_EQ(outcome.sectionTag, 4);
  EXPECT_EQ(outcome.result, ChannelResult::corrupt);
  EXPECT_EQ(moduli(), current);

  // Section 6 has no record in commit 2.
  owned.push_back(make({"6", "1", "18", "0.5", "3", "1"}));
  outcome = zdx::restoreSections(*db, 2, tagged());
  EXPECT_EQ(outcome.what, What::notReceived);
  EXPECT_EQ(outcome.sectionTag, 6);
  EXPECT_EQ(outcome.result, ChannelResult::noRecord);
  owned.pop_back();
  EXPECT_EQ(moduli(), current);

  // Every record whole: all of them change.
  makeSections(5, 30.0);
  ASSERT_TRUE(zdx::restoreSections(*db, 2, tagged()).ok());
  EXPECT_EQ(moduli(), current);
}

// The store is read once per section: the sections get the records that were checked, not a
// second reading that could differ.
TEST_F(SectionTransferTest, ARestoreReadsEachRecordOnce) {
  zdx::MemoryChannel memory;
  zdx::FailingChannel counting(&memory);
  zdx::ChannelStore store(counting);
  makeSections(3, 10.0);
  ASSERT_TRUE(zdx::saveSections(store, 1, tagged()).ok());
  makeSections(3, 20.0);
  const int before = counting.receiveCalls();
  ASSERT_TRUE(zdx::restoreSections(store, 1, tagged()).ok());
  EXPECT_EQ(counting.receiveCalls() - before, 3);
  EXPECT_EQ(moduli(), (std::vector<double>{11, 12, 13}));
}

// A record that names another tag than the one it is stored under is refused before any section
// changes: the host keeps each section under its own tag.
TEST_F(SectionTransferTest, ARecordNamingAnotherTagChangesNoSection) {
  zdx::MemoryChannel memory;
  zdx::ChannelStore store(memory);
  makeSections(3, 10.0);
  ASSERT_TRUE(zdx::saveSections(store, 1, tagged()).ok());
  Vector foreign = plugintest::vectorOf({9, 1, 2, 0.25, 3, 1, 0});
  memory.transmitVector(2, 1, foreign, nullptr);
  makeSections(3, 20.0);
  const TransferOutcome outcome = zdx::restoreSections(store, 1, tagged());
  EXPECT_EQ(outcome.what, What::otherTag);
  EXPECT_EQ(outcome.sectionTag, 2);
  EXPECT_EQ(outcome.namedTag, 9);
  EXPECT_EQ(moduli(), (std::vector<double>{21, 22, 23}));
}

// A save whose third record fails keeps none of its records: the commit stays as it was, and a
// commit that did not exist is not made.
TEST_F(SectionTransferTest, ASaveThatFailsKeepsNothing) {
  ScratchFolder folder;
  auto db = zdx::SqliteDatabase::open(folder.file("sections.db"));
  makeSections(5, 10.0);
  ASSERT_TRUE(zdx::saveSections(*db, 1, tagged()).ok());

  // Fails from the third transmit on.
  class FailsFromThird : public zdx::FailingChannel {
   public:
    using FailingChannel::FailingChannel;
    int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) override {
      if (++sent == 3) failTransmit(ChannelResult::ioError);
      return FailingChannel::transmitVector(dbTag, commitTag, record, peer);
    }
    int sent = 0;
  };
  for (const int commit : {1, 2}) {
    SCOPED_TRACE(commit);
    FailsFromThird failing(&db->channel());
    StoreWithChannel store(*db, failing);
    makeSections(5, 20.0);
    const TransferOutcome outcome = zdx::saveSections(store, commit, tagged());
    EXPECT_EQ(outcome.what, What::notSent);
    EXPECT_EQ(outcome.sectionTag, 3);
    EXPECT_EQ(outcome.result, ChannelResult::ioError);
  }
  EXPECT_FALSE(db->hasCommit(2));
  ASSERT_TRUE(zdx::restoreSections(*db, 1, tagged()).ok());
  EXPECT_EQ(moduli(), (std::vector<double>{11, 12, 13, 14, 15}));
}

// SIGINT during a save (sent from the save itself, after its second record) rolls the save back:
// the commit stays as it was, and the outcome names the signal and the next section. In a child,
// whose handlers and stop request end with it.
TEST_F(SectionTransferTest, ASaveThatASignalStopsKeepsNothing) {
  ScratchFolder folder;
  auto db = zdx::SqliteDatabase::open(folder.file("sections.db"));
  makeSections(5, 10.0);
  ASSERT_TRUE(zdx::saveSections(*db, 1, tagged()).ok());
  makeSections(5, 20.0);
  const int status = database_test::inChild([&] {
    zdx::catchStopSignals(nullptr);
    db->setRecordHook([](std::int64_t records) {
      if (records == 2) std::raise(SIGINT);
    });
    const TransferOutcome outcome = zdx::saveSections(*db, 1, tagged());
    if (outcome.what != What::stopped) return 1;
    if (outcome.sectionTag != 3 || outcome.result != SIGINT) return 2;
    return db->hasCommit(1) ? 0 : 3;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto reader = zdx::SqliteDatabase::open(folder.file("sections.db"));
  ASSERT_TRUE(zdx::restoreSections(*reader, 1, tagged()).ok());
  EXPECT_EQ(moduli(), (std::vector<double>{11, 12, 13, 14, 15}));
}

}  // namespace
