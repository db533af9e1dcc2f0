// Checks of a result column against expected values, and the JUnit XML report of a run's checks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zdx::history {

// A value passes when |actual − expected| <= absolute + relative·|expected|. NaN passes only
// against NaN; an infinity only against the same infinity.
struct CheckTolerance {
  double absolute = 0.0;
  double relative = 0.0;
};

struct CheckResult {
  std::string name;   // the test case's name
  std::string group;  // what it belongs to (the history), the test case's class
  bool passed = true;
  std::size_t rows = 0;
  // The row furthest outside its tolerance, or least inside it when all pass (the largest
  // |actual − expected| / allowed); meaningless when rows is 0.
  std::size_t worstRow = 0;
  double worstTime = 0.0;
  double actual = 0.0;
  double expected = 0.0;
  double difference = 0.0;
  double allowed = 0.0;
  // The one line that reports it: "PASS name: ..." or "FAIL name: ...".
  std::string line;
};

// Compares actual[k] with expected[k] at rows rowIndex[k] (times[k]): one result, with its line.
CheckResult compare(const std::string& name, const std::string& group, const std::string& column,
                    const std::vector<std::size_t>& rowIndex, const std::vector<double>& times,
                    const std::vector<double>& actual, const std::vector<double>& expected,
                    CheckTolerance tolerance);

// Every check of a run, in order.
class CheckLog {
 public:
  void add(CheckResult result) { results.push_back(std::move(result)); }
  const std::vector<CheckResult>& all() const { return results; }
  std::size_t failures() const;

  // The JUnit XML text (one testsuite named `suite`, one testcase per check; a failed check holds
  // a <failure>); `scriptError`, when not empty, adds a testcase with an <error> for it.
  std::string junit(const std::string& suite, const std::string& scriptError = "") const;
  // Writes junit() to `path` through a file beside it. Throws HistoryError.
  void writeJunit(const std::string& path, const std::string& suite, const std::string& scriptError = "") const;

 private:
  std::vector<CheckResult> results;
};

// `text` with &, <, >, " and ' escaped, and characters XML 1.0 cannot hold replaced by "?".
std::string xmlEscaped(const std::string& text);

}  // namespace zdx::history
