// The history tables of a run and its checks: the result tables kept under their names, every
// check's result, and the JUnit report they make when the run ends.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/history/Check.h"
#include "host/history/ResultTable.h"

namespace zdx::session {

// The exit status of a run whose checks failed.
inline constexpr int failedCheckStatus = 3;

class Histories {
 public:
  // Keeps `table` as `name`, in place of a table of that name.
  void keep(const std::string& name, std::unique_ptr<history::ResultTable> table);
  // The table kept as `name`. Throws ScriptError, beginning with `command`, when there is none.
  const history::ResultTable& table(const std::string& command, const std::string& name) const;
  // The names, sorted.
  std::vector<std::string> names() const;
  // Forgets the table `name`. Throws ScriptError as table() does.
  void remove(const std::string& command, const std::string& name);

  history::CheckLog& checks() { return checkLog; }

  // Where the report of the run's checks goes when the run ends ("" for none), and the name of
  // its test suite ("" for the default, "zdxhost").
  void setReport(const std::string& path, const std::string& suite);
  const std::string& suite() const { return suiteName; }
  // At the end of a run that finished with `status`: writes the report asked for by setReport,
  // once (a script error, given as `scriptError`, becomes a test case with an error), and returns
  // the exit status: failedCheckStatus when the run reached its end (status 0) but a check
  // failed, else `status`. Throws HistoryError when the report cannot be written.
  int finish(int status, const std::string& scriptError);

 private:
  std::map<std::string, std::unique_ptr<history::ResultTable>> tables;
  history::CheckLog checkLog;
  std::string reportPath;
  std::string suiteName = "zdxhost";
  bool reported = false;
};

}  // namespace zdx::session
