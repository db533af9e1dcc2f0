// The database commands: the subcommands of database.
#include "host/driver/CommandTable.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/session/ScriptError.h"
#include "host/session/Session.h"

namespace zdx::driver {
namespace {

// Carries out each database subcommand as one call on the Session: the functions read their words,
// pass call.command on for the messages, and turn what comes back into a Tcl value. A function
// returns null where there is nothing to report, and the dispatcher then sets no result. The table
// at the end ties each name to its function and its word counts, which are checked before the
// function runs, so the functions index their words without testing the count again.
Tcl_Obj* intList(const std::vector<int>& values) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const int value : values) Tcl_ListObjAppendElement(nullptr, list, intObject(value));
  return list;
}

Tcl_Obj* openDatabase(Session& session, const Call& call) {
  bool check = false;
  // The table allows one or two words here, so a count of 2 means that something follows FILE.
  // Anything but the exact word -check is refused before the session is touched, so a misspelt
  // option opens or creates no file.
  if (call.count == 2) {
    if (call.word(1) != "-check") {
      throw ScriptError(call.command + ": unknown option " + quoted(call.word(1)) + ": must be -check");
    }
    check = true;
  }
  session.openDatabaseFile(call.command, call.word(0), check);
  return nullptr;
}
Tcl_Obj* memoryDatabase(Session& session, const Call&) {
  session.openMemoryDatabase();
  return nullptr;
}
Tcl_Obj* fileDatabase(Session& session, const Call& call) {
  session.openFileDatabase(call.command, call.word(0));
  return nullptr;
}
Tcl_Obj* save(Session& session, const Call& call) {
  // The tag is read before the session is called, so a word that is no integer is refused with
  // nothing saved.
  session.save(call.command, tagWord(call, 0, "commit tag"));
  return nullptr;
}
Tcl_Obj* restore(Session& session, const Call& call) {
  session.restore(call.command, tagWord(call, 0, "commit tag"));
  return nullptr;
}
Tcl_Obj* commits(Session& session, const Call& call) { return intList(session.commits(call.command)); }
Tcl_Obj* commitSections(Session& session, const Call& call) {
  return intList(session.commitSections(call.command, tagWord(call, 0, "commit tag")));
}
Tcl_Obj* removeCommit(Session& session, const Call& call) {
  session.removeCommit(call.command, tagWord(call, 0, "commit tag"));
  return nullptr;
}
Tcl_Obj* importFolder(Session& session, const Call& call) {
  const ImportSummary summary = session.importFolder(call.command, call.word(0));
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  // Names and counts alternate in one flat list, which a script can also read as a dict: 3
  // commits, 40 records and none skipped give "commits 3 records 40 skipped 0". The counts are 64
  // bits wide, hence the wide objects.
  const std::pair<const char*, std::int64_t> items[] = {
      {"commits", summary.commits}, {"records", summary.records}, {"skipped", summary.skipped}};
  for (const auto& [name, value] : items) {
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(name, -1));
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)));
  }
  return result;
}

}  // namespace

const std::vector<Command>& databaseCommands() {
  // Registration keeps the address of each Command, so the table must outlive the interpreter's
  // commands and must not change once built. The empty second member is the direct form, which is
  // not used when there are subcommands. The two numbers of a row are the fewest and most words
  // after the subcommand.
  static const std::vector<Command> all = {
      {"database",
       {},
       {
           {"open", "FILE ?-check?", 1, 2, openDatabase,
            "open (or create) the database file FILE; -check runs its\nintegrity check first"},
           {"memory", "", 0, 0, memoryDatabase, "open a database kept in memory for the run"},
           {"file", "FOLDER", 1, 1, fileDatabase,
            "open a folder of record files of earlier versions, for\nrestores"},
           {"save", "COMMIT", 1, 1, save,
            "save every section under COMMIT, as one whole save\n(replacing a commit that exists)"},
           {"restore", "COMMIT", 1, 1, restore, "restore every section from COMMIT, all or none"},
           {"commits", "", 0, 0, commits, "the commit tags of the database file, ascending"},
           {"sections", "COMMIT", 1, 1, commitSections, "the section tags saved under COMMIT, ascending"},
           {"remove", "COMMIT", 1, 1, removeCommit, "remove COMMIT from the database file"},
           {"import", "FOLDER", 1, 1, importFolder,
            "bring the records of a folder database into the\ndatabase file; returns {commits N records N skipped N}"},
       }},
  };
  return all;
}

}  // namespace zdx::driver
