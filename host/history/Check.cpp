/*
 * Judges a result column against expected values and turns the verdicts into a JUnit report. Each
 * row is reduced to one number, its difference over the allowed difference, so that rows with
 * unlike tolerances can be ranked and the worst one quoted in the report line. The results
 * gathered in a log are later counted, escaped and rendered as one text, which is handed whole to
 * the file writer.
 */
#include "host/history/Check.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "host/history/HistoryError.h"
#include "host/history/Files.h"

namespace zdx::history {
namespace {

// How far outside its tolerance a value is: the difference over what is allowed (infinite when
// nothing is allowed and the values differ, or they cannot be compared).
double ratio(double actual, double expected, double allowed, double& difference) {
  // NaN is settled first, because it would fail every comparison below. Two NaNs count as equal; a
  // single one leaves a NaN difference, which is not 0.0, and so gives an infinite ratio.
  if (std::isnan(actual) || std::isnan(expected)) {
    difference = std::isnan(actual) && std::isnan(expected) ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    return difference == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  // Subtracting two equal infinities would give NaN, so infinities are compared by value instead
  // of going through the arithmetic below.
  if (std::isinf(actual) || std::isinf(expected)) {
    difference = actual == expected ? 0.0 : std::numeric_limits<double>::infinity();
    return difference == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  difference = std::fabs(actual - expected);
  // Equal values pass even with a zero tolerance, which would otherwise mean dividing 0 by 0.
  if (difference == 0.0) return 0.0;
  // Written as a negation so that a NaN allowance is refused along with zero and negative ones.
  if (!(allowed > 0.0)) return std::numeric_limits<double>::infinity();
  return difference / allowed;
}

// Three significant digits for the difference and the allowance, so 0.012345 reads 0.0123; NaN and
// infinities are left to shown().
std::string brief(double value) {
  if (!std::isfinite(value)) return shown(value);
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

CheckResult compare(const std::string& name, const std::string& group, const std::string& column,
                    const std::vector<std::size_t>& rowIndex, const std::vector<double>& times,
                    const std::vector<double>& actual, const std::vector<double>& expected,
                    CheckTolerance tolerance) {
  CheckResult result;
  result.name = name;
  result.group = group;
  result.rows = rowIndex.size();
  double worst = -1.0;
  // The other three vectors are read at the same k without a size check, so each needs at least as
  // many entries as rowIndex.
  for (std::size_t k = 0; k < rowIndex.size(); ++k) {
    // With absolute 0.01, relative 0.02 and expected -50, the allowance is 0.01 + 1 = 1.01; an
    // actual of -49.5 differs by 0.5 and passes at a ratio of about 0.495.
    const double allowed = tolerance.absolute + tolerance.relative * std::fabs(expected[k]);
    double difference = 0.0;
    const double r = ratio(actual[k], expected[k], allowed, difference);
    const bool inside = r <= 1.0;
    if (!inside) result.passed = false;
    // Starting from -1 lets a first row with ratio 0 be recorded, so a perfect match still has a
    // row to report. Among equal ratios the earliest row stays.
    if (r > worst || (std::isnan(r) && worst >= 0.0)) {
      worst = r;
      result.worstRow = rowIndex[k];
      result.worstTime = times[k];
      result.actual = actual[k];
      result.expected = expected[k];
      result.difference = difference;
      result.allowed = allowed;
    }
  }
  std::string line;
  // The loop never ran and passed is still true here, so an empty selection has to be failed
  // explicitly.
  if (result.rows == 0) {
    result.passed = false;
    line = "FAIL " + name + ": no row to check";
  } else {
    line = std::string(result.passed ? "PASS " : "FAIL ") + name + " (" + std::to_string(result.rows) +
           (result.rows == 1 ? " row" : " rows") + "): worst row " + std::to_string(result.worstRow) + " (time " +
           shown(result.worstTime) + "): " + column + " " + shown(result.actual) + " against " +
           shown(result.expected) + ", difference " + brief(result.difference) + " (allowed " +
           brief(result.allowed) + ")";
  }
  result.line = line;
  return result;
}

std::size_t CheckLog::failures() const {
  std::size_t count = 0;
  for (const CheckResult& result : results) count += result.passed ? 0 : 1;
  return count;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could be negative, fall
    // below 0x20 and be replaced.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 holds no control character but tab, line feed and carriage return.
        out += (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') ? '?' : c;
    }
  }
  return out;
}

std::string CheckLog::junit(const std::string& suite, const std::string& scriptError) const {
  const std::size_t failed = failures();
  // A script error adds a test case of its own, so it must be in the total: three checks with one
  // failed, plus a script error, give tests 4, failures 1 and errors 1.
  const std::size_t tests = results.size() + (scriptError.empty() ? 0 : 1);
  const std::string errors = scriptError.empty() ? "0" : "1";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"zdxhost\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
         std::to_string(failed) + "\" errors=\"" + errors + "\">\n";
  xml += "  <testsuite name=\"" + xmlEscaped(suite) + "\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
         std::to_string(failed) + "\" errors=\"" + errors + "\" skipped=\"0\">\n";
  for (const CheckResult& result : results) {
    xml += "    <testcase classname=\"" + xmlEscaped(result.group) + "\" name=\"" + xmlEscaped(result.name) + "\"";
    if (result.passed) {
      xml += ">\n      <system-out>" + xmlEscaped(result.line) + "</system-out>\n    </testcase>\n";
    } else {
      xml += ">\n      <failure message=\"" + xmlEscaped(result.line) + "\" type=\"tolerance\">" +
             xmlEscaped(result.line) + "</failure>\n    </testcase>\n";
    }
  }
  if (!scriptError.empty()) {
    xml += "    <testcase classname=\"" + xmlEscaped(suite) + "\" name=\"script\">\n      <error message=\"" +
           xmlEscaped(scriptError) + "\" type=\"script\">" + xmlEscaped(scriptError) +
           "</error>\n    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

void CheckLog::writeJunit(const std::string& path, const std::string& suite,
                          const std::string& scriptError) const {
  writeWholeFile(path, junit(suite, scriptError));
}

}  // namespace zdx::history
