/*
 * Exercises the session's store of history results, its collected checks and the report written
 * when a run ends. Tables are kept under a name until replaced or removed, while checks accumulate
 * and feed both the exit status and the report. A report path has to be set before finish, which
 * settles the status and writes the file.
 */
#include "host/session/Histories.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/history/HistoryError.h"
#include "host/session/ScriptError.h"

namespace zdx::session {
namespace {

history::CheckResult checkOf(const std::string& name, bool passed) {
  history::CheckResult result;
  result.name = name;
  result.group = "h";
  result.passed = passed;
  return result;
}

// A file that can't be opened yields an empty string, so a missing report fails the searches for
// its text.
std::string contentsOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Histories, TablesAreKeptReplacedAndForgottenByName) {
  Histories histories;
  try {
    histories.table("history rows", "a");
    FAIL() << "no table yet";
  } catch (const ScriptError& failure) {
    EXPECT_STREQ(failure.what(), "history rows: no history named \"a\" (none has run yet)");
  }
  histories.keep("b", std::make_unique<history::ResultTable>());
  auto replaced = std::make_unique<history::ResultTable>();
  // The address is noted before ownership moves into the store, so the lookup can prove that the
  // second table under "a" took the place of the first.
  const history::ResultTable* kept = replaced.get();
  histories.keep("a", std::make_unique<history::ResultTable>());
  histories.keep("a", std::move(replaced));
  EXPECT_EQ(&histories.table("history rows", "a"), kept);
  // "b" was kept first, yet "a" is listed first, and keeping "a" twice leaves one entry.
  EXPECT_EQ(histories.names(), (std::vector<std::string>{"a", "b"}));
  histories.remove("history delete", "a");
  EXPECT_EQ(histories.names(), (std::vector<std::string>{"b"}));
  try {
    histories.remove("history delete", "a");
    FAIL() << "already forgotten";
  } catch (const ScriptError& failure) {
    EXPECT_STREQ(failure.what(), "history delete: no history named \"a\"");
  }
}

TEST(Histories, TheExitStatusOfARunWithChecks) {
  const struct {
    int status;
    bool failedCheck;
    int expected;
  } cases[] = {
      {0, false, 0},
      {0, true, failedCheckStatus},
      // A script that failed or chose its own status keeps it.
      {1, true, 1},
      {7, false, 7},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "status " << row.status << ", failed check " << row.failedCheck);
    Histories histories;
    histories.checks().add(checkOf("passes", true));
    if (row.failedCheck) histories.checks().add(checkOf("fails", false));
    // A failed check changes the status only when the script ended with 0; a status of 1 stays 1
    // even with a failed check.
    EXPECT_EQ(histories.finish(row.status, ""), row.expected);
  }
}

TEST(Histories, TheReportIsWrittenOnceWithTheScriptError) {
  const std::string path = testing::TempDir() + "histories_report.xml";
  // A report left by an earlier run would otherwise be mistaken for this run's.
  std::remove(path.c_str());
  Histories histories;
  histories.setReport(path, "");
  // An empty script name falls back to "zdxhost"; the later setReport replaces it with "run.tcl".
  EXPECT_EQ(histories.suite(), "zdxhost");
  histories.setReport(path, "run.tcl");
  histories.checks().add(checkOf("passes", true));
  EXPECT_EQ(histories.finish(1, "the script failed"), 1);
  const std::string first = contentsOf(path);
  EXPECT_NE(first.find("name=\"run.tcl\""), std::string::npos) << first;
  EXPECT_NE(first.find("the script failed"), std::string::npos) << first;
  // The exit of the script, then the end of the run: the first report stands.
  histories.checks().add(checkOf("fails", false));
  // The second finish still works out its status from the newly failed check, though it leaves the
  // file alone.
  EXPECT_EQ(histories.finish(0, ""), failedCheckStatus);
  EXPECT_EQ(contentsOf(path), first);
  std::remove(path.c_str());
}

TEST(Histories, AReportThatCannotBeWrittenIsAHistoryError) {
  Histories histories;
  // Setting an impossible path raises nothing here; the error comes only when finish tries to
  // write.
  histories.setReport(testing::TempDir() + "no/such/folder/report.xml", "run.tcl");
  EXPECT_THROW(histories.finish(0, ""), history::HistoryError);
}

}  // namespace
}  // namespace zdx::session
