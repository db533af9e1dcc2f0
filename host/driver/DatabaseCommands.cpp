// The database commands: the subcommands of database.
#include "host/driver/CommandTable.h"

#include <string>
#include <vector>

#include "host/driver/ScriptError.h"
#include "host/driver/Session.h"

namespace zdx::driver {
namespace {

Tcl_Obj* memoryDatabase(Session& session, const Call&) {
  session.openMemoryDatabase();
  return nullptr;
}
Tcl_Obj* fileDatabase(Session& session, const Call& call) {
  session.openFileDatabase(call.command, call.word(0));
  return nullptr;
}
Tcl_Obj* save(Session& session, const Call& call) {
  session.save(call.command, tagWord(call, 0, "commit tag"));
  return nullptr;
}
Tcl_Obj* restore(Session& session, const Call& call) {
  session.restore(call.command, tagWord(call, 0, "commit tag"));
  return nullptr;
}

}  // namespace

const std::vector<Command>& databaseCommands() {
  static const std::vector<Command> all = {
      {"database",
       {},
       {
           {"memory", "", 0, 0, memoryDatabase, "open a database kept in memory for the run"},
           {"file", "FOLDER", 1, 1, fileDatabase, "open a database of record files in FOLDER"},
           {"save", "COMMIT", 1, 1, save, "save every section under COMMIT"},
           {"restore", "COMMIT", 1, 1, restore, "restore every section from COMMIT"},
       }},
  };
  return all;
}

}  // namespace zdx::driver
