/*
 * Carries out the operations of a run by handing each to the member that holds its state, and adds
 * the steps that need several members at once. A section command runs the constants check, then
 * the plug-in, then reports what the check found. Flexibilities, whether queried or recorded, pass
 * through one shared check. Database operations hand on a raw pointer, which is null before a
 * database is opened and after close. The analysis library may not be loaded, so code that only
 * wants it if present asks loadedAnalysis, while analysis loads it.
 */
#include "host/session/Session.h"

#include <iostream>
#include <utility>

#include "boundary/services/ErrorStream.h"
#include "host/session/FlexibilityCheck.h"
#include "host/session/ScriptError.h"
#include "matrix/Vector.h"

namespace zdx::session {

// Members are initialised in the order the header declares them, so errors exists before the
// registry is handed it. That order has to stay.
Session::Session(std::vector<std::string> pluginSearchPath, SessionOptions given)
    : options(given),
      errors(std::cerr, given.pluginLog, given.separatePluginLog),
      registry(std::move(pluginSearchPath), errors) {
  plenarix::bindErrorStream(&errors);
}

// The stream stays bound during close, so that messages written while sections and plug-ins go
// away still have somewhere to go. It is unbound afterwards because errors is a member and the
// bound pointers would dangle. An analysis library that was not loaded is not loaded just for
// this.
Session::~Session() {
  close();
  plenarix::bindErrorStream(nullptr);
  if (Analysis* loaded = loadedAnalysis()) loaded->bindErrorStream(nullptr);
}

// An empty function counts as no receiver and brings back the output on standard error.
void Session::setNotices(Notices given) { notices = std::move(given); }

void Session::notice(const std::string& line) {
  if (notices) {
    notices(line);
  } else {
    std::cerr << "zdxhost: " << line << "\n";
  }
}

void Session::close() {
  // The engine is deleted in full: nothing of it outlives the sections it copied.
  membraneModel.reset();
  recorders.clear();
  sections.clear();
  database.reset();
  registry.closeAll();
}

int Session::createSection(const std::string& command, const std::string& type, std::vector<std::string> words) {
  // The host's own reading of the words, for a plug-in that takes any constants unchecked.
  const auto checker = options.constantsChecks.find(type);
  // The check has to read the words here, because they are moved into create below. A type without
  // a checker, or with an empty one, gets a default result.
  const ConstantsCheck check = checker != options.constantsChecks.end() && checker->second ? checker->second(words)
                                                                                           : ConstantsCheck{};
  int tag = 0;
  {
    // Binding lines and the banner are told from warnings while the plug-in loads and runs its
    // section command (while it binds no command word is current, so all it writes counts as
    // banner).
    const PluginMessages::SectionCommand messages(errors);
    // The refusal is held back until the plug-in has made no section. If the plug-in accepts the
    // words after all, the note is not given.
    tag = sections.create(command, registry, type, std::move(words), [&] {
      if (!check.refusal.empty()) notice(check.refusal);
    });
  }
  // The plug-in has already made and stored the section, so strict mode takes it out again.
  // Nothing can refer to it yet, which is what remove requires. Warnings a and b become one error
  // reading "a; b" after the command.
  if (!check.warnings.empty() && options.strict) {
    sections.remove(tag);
    std::string all;
    for (const auto& warning : check.warnings) all += (all.empty() ? "" : "; ") + warning;
    throw ScriptError(command + ": " + all + " (--strict: no section made)");
  }
  for (const auto& warning : check.warnings) notice("warning: " + warning);
  return tag;
}

// The answer is copied into a table before the check, since the check evaluates the tangent of the
// same section and the plug-in may refill its matrices then.
Table Session::flexibility(const std::string& command, int tag) {
  Table result = Sections::tableOf(sections.flexibility(command, tag));
  checkFlexibility(command, tag, result);
  return result;
}

// Tables that are not square or differ in size from the tangent are left unjudged and do not use
// up the single warning. Once it has been given, the tangent is no longer evaluated here.
void Session::checkFlexibility(const std::string& command, int tag, const Table& flexibility) {
  if (flexibilityWarned || flexibility.rows != flexibility.cols) return;
  const Table tangent = Sections::tableOf(sections.tangent(command, tag));
  if (tangent.rows != flexibility.rows || tangent.cols != flexibility.cols) return;
  const FlexibilityKind kind = judgeFlexibility(flexibility.rows, flexibility.values, tangent.values);
  if (kind == FlexibilityKind::inverse) return;
  flexibilityWarned = true;
  notice("warning: " + flexibilityWarning(command, tag, kind));
}

std::vector<int> Session::tags() { return sections.tags(); }

// The function holds a bare pointer to this session and must not be called after the session is
// gone. It looks the tag up at each call, so it also finds sections made later.
SectionLookup Session::sectionLookup() {
  return [this](int tag) { return sections.lookup(tag); };
}

// The stream is bound on each call and not just at a first load, so a library loaded elsewhere
// beforehand also writes to this run's stream.
Analysis& Session::analysis() {
  Analysis& analysis = loadAnalysis(options.analysisLibrary);
  analysis.bindErrorStream(&errors);
  return analysis;
}

ModelEngine& Session::model() {
  if (!membraneModel) membraneModel = analysis().newModel(sectionLookup());
  return *membraneModel;
}

// This never loads the library. The answer changes once the library is loaded, so callers should
// ask again and not keep the reference.
process::ProcessControl& Session::processes() {
  static process::SingleProcess oneProcess;
  Analysis* loaded = loadedAnalysis();
  return loaded != nullptr ? loaded->processes() : oneProcess;
}

// Both checks come before the deletion: find throws for an unknown tag, and a section that a
// recorder refers to must not be deleted under it.
void Session::removeSection(const std::string& command, int tag) {
  recorders.requireUnrecorded(command, tag, sections.find(command, tag));
  sections.remove(tag);
}

int Session::addRecorder(const std::string& command, RecordFormat format, const std::string& path,
                         const std::vector<int>& sectionTags, const std::vector<std::string>& words,
                         bool withTime) {
  const int number = recorders.add(command, sections, format, path, sectionTags, words, withTime);
  if (words[0] == "flexibility") {
    // The values each response was made with: asking the sections again would make the plug-in
    // write its message once more.
    for (const RecordedResponse& entry : recorders.recorder(number).responses()) {
      const Vector* value = entry.response->information().asVector();
      const int order = entry.section->getComponentCount();
      // Only order * order values can be laid out as a square table: 3 components need 9 values.
      // Other answers are passed over without a warning.
      if (value == nullptr || value->data == nullptr || value->size != order * order) continue;
      const Table recorded{order, order, std::vector<double>(value->data, value->data + value->size)};
      checkFlexibility(command, entry.tag, recorded);
    }
  }
  return number;
}

void Session::closeRecorder(const std::string& command, int number) { recorders.close(command, number); }

int Session::record(const std::string& command, std::optional<double> time) {
  return recorders.record(command, time);
}

void Session::openMemoryDatabase() { database = SectionDatabase::inMemory(); }

void Session::openDatabaseFile(const std::string& command, const std::string& path, bool check) {
  // Opening into a local first means that a failure leaves the current database in place; the old
  // one is released only when the new one exists.
  auto opened = SectionDatabase::inFile(command, path, check);
  database = std::move(opened);
}

void Session::openFileDatabase(const std::string& command, const std::string& folder) {
  auto opened = SectionDatabase::inFolder(command, folder);
  database = std::move(opened);
}

void Session::save(const std::string& command, int commitTag) {
  saveSections(command, database.get(), sections, commitTag);
}

void Session::restore(const std::string& command, int commitTag) {
  restoreSections(command, database.get(), sections, commitTag);
}

std::vector<int> Session::commits(const std::string& command) { return commitTags(command, database.get()); }

std::vector<int> Session::commitSections(const std::string& command, int commitTag) {
  // The qualifier is needed: inside the class the plain name finds this member and hides the free
  // function.
  return session::commitSections(command, database.get(), commitTag);
}

void Session::removeCommit(const std::string& command, int commitTag) {
  session::removeCommit(command, database.get(), commitTag);
}

ImportSummary Session::importFolder(const std::string& command, const std::string& folder) {
  return session::importFolder(command, database.get(), folder);
}

}  // namespace zdx::session
