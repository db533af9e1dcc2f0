// The recorder commands: the subcommands of recorder, and record.
#include "host/driver/CommandTable.h"

#include <optional>
#include <string>
#include <vector>

#include "host/session/ScriptError.h"
#include "host/session/Session.h"

namespace zdx::driver {

using session::RecordFormat;
namespace {

// recorder FORMAT ?-time? FILE TAGS RESPONSE ?WORD ...?
Tcl_Obj* recorder(Session& session, const Call& call, RecordFormat format) {
  // The option is recognised only as the very first word; anywhere later, "-time" is taken as a
  // file name, a tag list or a response word.
  const bool withTime = call.word(0) == "-time";
  const int first = withTime ? 1 : 0;
  // The table's minimum of 3 counts -time as a word too, so "-time out.txt 7" gets past it with
  // three words. Here 3 - 1 = 2 is less than 3, and the call is refused before a missing RESPONSE
  // is read.
  if (call.count - first < 3) {
    throw ScriptError("wrong # args: should be \"" + call.command + " ?-time? FILE TAGS RESPONSE ?WORD ...?\"");
  }
  // Positions shift by one when -time is there: FILE, TAGS and RESPONSE are words 0, 1 and 2
  // without it, and 1, 2 and 3 with it.
  return intObject(session.addRecorder(call.command, format, call.word(first), tagList(call, first + 1),
                                       wordsFrom(call, first + 2), withTime));
}
Tcl_Obj* xmlRecorder(Session& session, const Call& call) { return recorder(session, call, RecordFormat::xml); }
Tcl_Obj* textRecorder(Session& session, const Call& call) { return recorder(session, call, RecordFormat::text); }
Tcl_Obj* csvRecorder(Session& session, const Call& call) { return recorder(session, call, RecordFormat::csv); }
Tcl_Obj* closeRecorder(Session& session, const Call& call) {
  session.closeRecorder(call.command, tagWord(call, 0, "recorder number"));
  return nullptr;
}
Tcl_Obj* record(Session& session, const Call& call) {
  // Stays empty when no TIME is given, which the session can tell from an explicit TIME of 0.
  std::optional<double> time;
  if (call.count == 1) time = number(call, call.words[0]);
  return intObject(session.record(call.command, time));
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<Command>& recorderCommands() {
  static const std::vector<Command> all = {
      {"recorder",
       {},
       {
           {"xml", "?-time? FILE TAGS RESPONSE ?WORD ...?", 3, -1, xmlRecorder, ""},
           {"text", "?-time? FILE TAGS RESPONSE ?WORD ...?", 3, -1, textRecorder, ""},
           {"csv", "?-time? FILE TAGS RESPONSE ?WORD ...?", 3, -1, csvRecorder,
            "record the response RESPONSE (e.g. forces,\ndeformations, stiffness) of the sections "
            "TAGS into\nFILE, with the time of each step after -time;\nreturns the recorder's NUMBER"},
           {"close", "NUMBER", 1, 1, closeRecorder, "finish and close a recorder"},
       }},
      {"record",
       {"record", "?TIME?", 0, 1, record,
        "add one step to every recorder, at TIME if given (the\ntime stays until the next TIME; 0 at first); returns\nthe step"},
       {}},
  };
  return all;
}

}  // namespace zdx::driver
