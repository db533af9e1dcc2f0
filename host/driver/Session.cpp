/*
 * Ties together the plug-ins, sections, recorders and database of a run, mostly by passing each
 * operation on to the member that does the work. What it adds is the order between them: the error
 * stream is bound before any plug-in loads and unbound after the last is closed, and a section is
 * removed only once no recorder uses it. The database pointer is null until one is opened, and it
 * is handed on as it is.
 */
#include "host/driver/Session.h"

#include <iostream>
#include <utility>

#include "boundary/services/ErrorStream.h"
#include "host/driver/ScriptError.h"

namespace zdx::driver {

Session::Session(std::vector<std::string> pluginSearchPath, SessionOptions options)
    : options(options),
      errors(std::cerr, options.pluginLog, options.separatePluginLog),
      registry(std::move(pluginSearchPath), errors) {
  // Hands out the address of a member, so the binding must end before this object does; the
  // destructor sees to that.
  plenarix::bindErrorStream(&errors);
}

Session::~Session() {
  // Runs while the stream is still bound, so messages written during teardown have somewhere to
  // go. Unbinding follows in the body because `errors` is destroyed after it.
  close();
  plenarix::bindErrorStream(nullptr);
}

void Session::close() {
  recorders.clear();
  sections.clear();
  database.reset();
  registry.closeAll();
}

int Session::createSection(const std::string& command, const std::string& type,
                           std::vector<std::string> words) {
  // Binding lines and the banner are told from warnings while the plug-in loads and runs its
  // section command (while it binds no command word is current, so all it writes counts as banner).
  const PluginMessages::SectionCommand messages(errors);
  return sections.create(command, registry, type, std::move(words));
}

std::vector<int> Session::tags() { return sections.tags(); }

void Session::removeSection(const std::string& command, int tag) {
  // Must come before the removal, since a recorder's responses refer to the section: while a
  // recorder covers section 7, removing 7 is refused.
  recorders.requireUnrecorded(command, tag, sections.find(command, tag));
  sections.remove(tag);
}

int Session::addRecorder(const std::string& command, RecordFormat format, const std::string& path,
                         const std::vector<int>& sectionTags, const std::vector<std::string>& words) {
  return recorders.add(command, sections, format, path, sectionTags, words);
}

void Session::closeRecorder(const std::string& command, int number) {
  recorders.close(command, number);
}

int Session::record(const std::string& command) { return recorders.record(command); }

// Replaces whatever database was open and destroys it.
void Session::openMemoryDatabase() { database = SectionDatabase::inMemory(); }

void Session::openDatabaseFile(const std::string& command, const std::string& path, bool check) {
  auto opened = SectionDatabase::inFile(command, path, check);
  database = std::move(opened);
}

void Session::openFileDatabase(const std::string& command, const std::string& folder) {
  // Opened into a local first: if this throws, the database that was open before stays in use.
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
  // The qualifier is needed: inside the class the plain name finds this member function, which
  // hides the namespace function of the same name.
  return driver::commitSections(command, database.get(), commitTag);
}

void Session::removeCommit(const std::string& command, int commitTag) {
  driver::removeCommit(command, database.get(), commitTag);
}

ImportSummary Session::importFolder(const std::string& command, const std::string& folder) {
  return driver::importFolder(command, database.get(), folder);
}

}  // namespace zdx::driver
