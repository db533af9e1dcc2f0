// The recorder commands: the subcommands of recorder, and record.
#include "host/driver/CommandTable.h"

#include <string>
#include <vector>

#include "host/driver/ScriptError.h"
#include "host/driver/Session.h"

namespace zdx::driver {
namespace {

Tcl_Obj* recorder(Session& session, const Call& call, RecordFormat format) {
  return intObject(
      session.addRecorder(call.command, format, call.word(0), tagList(call, 1), wordsFrom(call, 2)));
}
Tcl_Obj* xmlRecorder(Session& session, const Call& call) {
  return recorder(session, call, RecordFormat::xml);
}
Tcl_Obj* textRecorder(Session& session, const Call& call) {
  return recorder(session, call, RecordFormat::text);
}
Tcl_Obj* closeRecorder(Session& session, const Call& call) {
  session.closeRecorder(call.command, tagWord(call, 0, "recorder number"));
  return nullptr;
}
Tcl_Obj* record(Session& session, const Call& call) { return intObject(session.record(call.command)); }

}  // namespace

const std::vector<Command>& recorderCommands() {
  static const std::vector<Command> all = {
      {"recorder",
       {},
       {
           {"xml", "FILE TAGS RESPONSE ?WORD ...?", 3, -1, xmlRecorder, ""},
           {"text", "FILE TAGS RESPONSE ?WORD ...?", 3, -1, textRecorder,
            "record the response RESPONSE (e.g. forces,\ndeformations, stiffness) of the sections "
            "TAGS into\nFILE; returns the recorder's NUMBER"},
           {"close", "NUMBER", 1, 1, closeRecorder, "finish and close a recorder"},
       }},
      {"record",
       {"record", "", 0, 0, record, "add one step to every recorder; returns the step"},
       {}},
  };
  return all;
}

}  // namespace zdx::driver
