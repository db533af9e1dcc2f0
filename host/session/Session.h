// The state of one zdxhost run and every operation its script commands perform.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/ConstantsChecks.h"
#include "host/session/Histories.h"
#include "host/session/PluginMessages.h"
#include "host/session/PluginRegistry.h"
#include "host/session/Recorders.h"
#include "host/session/SectionDatabase.h"
#include "host/session/Sections.h"
#include "host/process/ProcessControl.h"
#include "host/session/ModelEngine.h"

namespace zdx::session {

// How a run treats what its plug-ins write and the constants its sections are given.
struct SessionOptions {
  // The plug-ins' binding lines and banners go to `pluginLog` (null: nowhere) instead of standard
  // error; their warnings stay on standard error either way.
  bool separatePluginLog = false;
  std::ostream* pluginLog = nullptr;
  // Constants that cannot be meant make the section command fail instead of warning.
  bool strict = false;
  // The analysis library (host/analysis), loaded at the first model; empty: none is known.
  std::string analysisLibrary;
  // The checks of section constants, by plug-in type.
  ConstantsCheckers constantsChecks = knownConstantsChecks();
};

// Owns the plug-ins, the sections (Sections), the recorders (Recorders), the database, the history
// tables and checks (Histories) and the membrane model of a run, and does what needs more than one of them. Every
// operation throws ScriptError with a message that begins with the command it is given.
//
// Teardown order matters and close() keeps it: the model's section copies and the recorders first
// (their responses refer to the sections), then the sections, then the database, and the plug-ins
// last, since the code that deletes their objects lives in them.
class Session {
 public:
  // Binds the error stream (standard error) to this host's own copy of the shared types as well,
  // so that every message of the run goes through one stream.
  explicit Session(std::vector<std::string> pluginSearchPath, SessionOptions options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Receives the driver's own warnings and notes, one line each without its line end (such as
  // `warning: section 1: E1 "0" is not positive`); the interpreter puts the script line before
  // them. By default they go to standard error after "zdxhost: ".
  using Notices = std::function<void(const std::string& line)>;
  void setNotices(Notices notices);

  // Finishes every recorder and deletes every section, then closes the database and the plug-ins.
  // Safe to call more than once; the session is empty afterwards.
  void close();

  // `section TYPE WORD...`: loads the plug-in for TYPE and calls ZDX_<TYPE> with the words served
  // through the host's word readers; the new section is stored under its tag, which is returned.
  // When the options have a constants check for TYPE (ConstantsChecks.h), the constants are
  // checked as well: each one that cannot be meant is a warning, or with `strict` an error, and
  // the section is then not made.
  // When the plug-in refuses a word that is not a number, a note names it.
  int createSection(const std::string& command, const std::string& type, std::vector<std::string> words);
  // The tags in ascending order.
  std::vector<int> tags();
  void removeSection(const std::string& command, int tag);

  // The queries and state changes of one section (`sec ...`).
  Sections& section() { return sections; }
  // `sec flexibility`: the section's answer; the first one of the run that is not the inverse of
  // the tangent is warned about.
  Table flexibility(const std::string& command, int tag);

  // A recorder of the response `words` of the sections `sectionTags` into `path`; its number.
  // With `withTime` it writes the time of each step (see record). A flexibility recorder warns
  // as `flexibility` does.
  int addRecorder(const std::string& command, RecordFormat format, const std::string& path,
                  const std::vector<int>& sectionTags, const std::vector<std::string>& words,
                  bool withTime = false);
  void closeRecorder(const std::string& command, int number);
  // Fetches every recorder's responses and, when all succeeded, writes one row to each (a file
  // that cannot be written is reported after the others got their row). The number of the step
  // (1 for the first call). `time`, when given, becomes the run's time from this step on (0 until
  // the first one is given); recorders made with a time write it.
  int record(const std::string& command, std::optional<double> time = std::nullopt);

  void openMemoryDatabase();
  // An SQLite database file (created when missing); `check` runs its integrity check first.
  void openDatabaseFile(const std::string& command, const std::string& path, bool check);
  // A folder of record files of earlier versions, for restores.
  void openFileDatabase(const std::string& command, const std::string& folder);
  // Sends every section under `commitTag`, in ascending tag order, as one save: in a database
  // file all of them or (after any failure) none; a commit that exists is replaced.
  void save(const std::string& command, int commitTag);
  // Receives every section from `commitTag`. Every record is read once (in a database file in one
  // read transaction) and checked into a copy of its section before any section changes, so a
  // restore that fails for one section changes none.
  void restore(const std::string& command, int commitTag);
  // The history of the open database file (SectionDatabase.h): commit tags, the section tags of a
  // commit, the removal of a commit, the import of a folder database.
  std::vector<int> commits(const std::string& command);
  std::vector<int> commitSections(const std::string& command, int commitTag);
  void removeCommit(const std::string& command, int commitTag);
  ImportSummary importFolder(const std::string& command, const std::string& folder);

  // The history tables kept under their names, and the checks of the run with their report.
  Histories& histories() { return historyTables; }

  // The membrane model (`model ...`), whose integration points hold copies of the sections. The
  // first call loads the analysis library (ModelEngine.h); throws ModelError when it cannot.
  ModelEngine& model();
  // The analysis library, loaded on the first call.
  Analysis& analysis();
  // The processes of the run: those of the analysis library once it is loaded (under mpirun the
  // program loads it before the script), else this one process.
  process::ProcessControl& processes();
  // Finds the sections the model's elements copy: the section under a tag, or null.
  SectionLookup sectionLookup();

  // Whether the run was started with --strict, and a warning of the driver's own (a command that
  // goes on with what it was given), written as the session's other warnings are.
  bool strict() const { return options.strict; }
  void warn(const std::string& line) { notice("warning: " + line); }

  OutputStream& errorStream() { return errors; }
  const PluginRegistry& plugins() const { return registry; }

 private:
  void notice(const std::string& line);
  // Warns, once per run, when `flexibility` of the section `tag` is not the inverse of its tangent.
  void checkFlexibility(const std::string& command, int tag, const Table& flexibility);

  SessionOptions options;
  PluginMessages errors;
  PluginRegistry registry;
  std::unique_ptr<SectionDatabase> database;
  Sections sections;
  Recorders recorders;
  Histories historyTables;
  std::unique_ptr<ModelEngine> membraneModel;
  Notices notices;
  bool flexibilityWarned = false;
};

}  // namespace zdx::session
