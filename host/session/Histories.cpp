/*
 * Keeps result tables by name and settles how a run ends, turning the check log into a report and
 * an exit status.
 */
#include "host/session/Histories.h"

#include <utility>

#include "host/Format.h"
#include "host/session/ScriptError.h"

namespace zdx::session {

void Histories::keep(const std::string& name, std::unique_ptr<history::ResultTable> table) {
  // Replacing a table destroys the old one, and references that table() gave to it dangle.
  tables[name] = std::move(table);
}

const history::ResultTable& Histories::table(const std::string& command, const std::string& name) const {
  const auto found = tables.find(name);
  if (found == tables.end()) {
    throw ScriptError(command + ": no history named " + quoted(name) +
                      (tables.empty() ? std::string(" (none has run yet)") : std::string()));
  }
  return *found->second;
}

std::vector<std::string> Histories::names() const {
  std::vector<std::string> all;
  for (const auto& [name, table] : tables) all.push_back(name);
  return all;
}

void Histories::remove(const std::string& command, const std::string& name) {
  // Called for its exception alone: erase() would pass over an unknown name in silence.
  table(command, name);
  tables.erase(name);
}

void Histories::setReport(const std::string& path, const std::string& suite) {
  reportPath = path;
  suiteName = suite.empty() ? "zdxhost" : suite;
}

int Histories::finish(int status, const std::string& scriptError) {
  if (!reportPath.empty() && !reported) {
    // Set before writing, so a report whose writing throws is not tried again by a later call.
    reported = true;
    checkLog.writeJunit(reportPath, suiteName, scriptError);
  }
  // A nonzero status outranks failed checks: 1 stays 1, while 0 with one failure becomes 3.
  if (status == 0 && checkLog.failures() > 0) return failedCheckStatus;
  return status;
}

}  // namespace zdx::session
