/*
 * Implements the script commands history, check, report and plot, and a replacement for Tcl's
 * exit. A history run turns its options into a plan, drives one section through it, and passes the
 * rows through a chain of sinks to a table stored in the session's Histories under a name. The
 * other history commands, check and plot read such tables back by name. A check computes expected
 * values, prints its verdict and adds it to the session's list, which report and the exit code
 * draw on. HistoryError from the history library is turned into ScriptError with the command's
 * name in front. The exit command must be wrapped while Tcl's own is still registered, because the
 * wrapper calls it at the end.
 */
#include "host/driver/HistoryCommands.h"

#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/StopSignals.h"
#include "host/driver/CommandTable.h"
#include "host/session/ScriptError.h"
#include "host/session/Session.h"
#include "host/history/Check.h"
#include "host/history/Columns.h"
#include "host/history/History.h"
#include "host/history/Options.h"
#include "host/history/Plot.h"
#include "host/history/Progress.h"
#include "host/history/ResultTable.h"
#include "host/history/StepTimes.h"

namespace zdx::driver {
namespace {

namespace hist = zdx::history;

using session::Histories;

// The elements of a list given to `where` (an option, a function).
std::vector<Tcl_Obj*> elements(const Call& call, Tcl_Obj* list, const std::string& where) {
  return items(call, list, "a list", where);
}

// Null means the option was not given, so callers use the result both as the presence test and as
// the value. The pointer is borrowed from the map.
Tcl_Obj* option(const std::map<std::string, Tcl_Obj*>& given, const std::string& name) {
  const auto found = given.find(name);
  return found == given.end() ? nullptr : found->second;
}

std::string allColumns() {
  std::string text;
  for (const auto name : hist::columnNames) {
    if (!text.empty()) text += ' ';
    text += name;
  }
  return text;
}

// A negative index is how the table reports an unknown name; here it becomes a script error, so
// callers can index with the result directly.
int columnOf(const Call& call, const hist::ResultTable& table, const std::string& name) {
  const int column = table.column(name);
  if (column < 0) {
    throw ScriptError(call.command + ": unknown column " + quoted(name) + ": must be one of " + allColumns());
  }
  return column;
}

Tcl_Obj* doubleObject(double value) { return Tcl_NewDoubleObj(value); }

// The new list has no reference yet: the caller must put it into another list or return it as the
// command's result.
Tcl_Obj* rowObject(const double* values, std::size_t count) {
  std::vector<Tcl_Obj*> items(count);
  for (std::size_t i = 0; i < count; ++i) items[i] = doubleObject(values[i]);
  return Tcl_NewListObj(static_cast<TclCount>(count), items.data());
}

// Writes `line` and a line break to the script's standard output channel, in order with its puts.
void printLine(const std::string& line) {
  Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
  // A script may have closed its standard output. The line is then dropped, but the command that
  // printed it goes on as usual.
  if (out == nullptr) return;
  const std::string text = line + "\n";
  Tcl_WriteChars(out, text.c_str(), static_cast<TclCount>(text.size()));
  // Flushed at once, so the line is not left in the channel's buffer while other output, such as
  // stderr, gets ahead of it.
  Tcl_Flush(out);
}

// ---- history run ----------------------------------------------------------------------------

// How a script spells the history's options.
constexpr hist::OptionSpelling scriptSpelling{"-times",     "-deformation",       "-resultant",
                                              "-tolerance", "-iterations",        "-output",
                                              "-format",    "-times {0 1 in 10}", "ABSOLUTE ?RELATIVE?"};

// The pairs of a component and its function of time in the list of -deformation or -resultant.
std::vector<hist::ImposedComponent> imposedIn(const Call& call, Tcl_Obj* list, hist::Control control) {
  const std::string option = control == hist::Control::resultant ? "-resultant" : "-deformation";
  const std::vector<Tcl_Obj*> items = elements(call, list, option);
  // An odd count would leave the last component without a function, and the loop below would read
  // past the end of the list.
  if (items.size() % 2 != 0) {
    throw ScriptError(call.command + ": " + option +
                      " takes pairs of a component and its function of time, but got " +
                      std::to_string(items.size()) + (items.size() == 1 ? " word" : " words"));
  }
  std::vector<hist::ImposedComponent> imposed;
  for (std::size_t i = 0; i < items.size(); i += 2) {
    hist::ImposedComponent each;
    each.name = Tcl_GetString(items[i]);
    int index = 0;
    // A component written as a number, such as 3, gets its index here as well as its name; for a
    // word such as eps11 the index stays unset and the name alone identifies it.
    if (parseIntWord(each.name, index)) each.index = index;
    const std::string what = hist::functionName(each, control);
    // The function is itself a list. A constant such as 0.001 is a list of one element, while {0 0
    // 1 0.002} gives four numbers: two pairs of time and value.
    for (Tcl_Obj* item : elements(call, items[i + 1], what)) each.function.push_back(number(call, item, what));
    imposed.push_back(std::move(each));
  }
  return imposed;
}

// Calls the script's per-step procedure: PREFIX STEP ROW. A break from it ends the history there.
class EachStep : public hist::RowSink {
 public:
  // Holds no reference to the procedure; historyRun keeps one for as long as this sink is in use.
  // The procedure may be null, but then the sink is not added to the chain and row() is not
  // called.
  EachStep(Tcl_Interp* interpreter, Tcl_Obj* procedure, Session& driven, int sectionTag, const Section* driving)
      : interp(interpreter), prefix(procedure), session(driven), tag(sectionTag), section(driving) {}
  void row(std::int64_t index, const double* values) override {
    // The arguments go onto a copy, because Tcl forbids appending to a shared list and the prefix
    // is needed again for the next row. With the prefix {show a}, step 3 evaluates show a 3 {ROW}.
    Tcl_Obj* command = Tcl_DuplicateObj(prefix);
    Tcl_IncrRefCount(command);
    Tcl_ListObjAppendElement(interp, command, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(index)));
    Tcl_ListObjAppendElement(interp, command, rowObject(values, hist::columnCount));
    // Evaluated at global level, so the procedure sees global variables and not those of the
    // procedure that called history run.
    const int code = Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(command);
    // Copied out now, because the interpreter's result can be overwritten before the exception
    // that carries this text is caught.
    const std::string message = code == TCL_ERROR ? Tcl_GetStringResult(interp) : "";
    // The procedure may have removed the section: the history must not touch it again.
    bool present = false;
    try {
      // Finding the tag is not enough: a new section may have been made under it. The address is
      // compared with that of the section being driven, and a missing tag arrives as a
      // ScriptError.
      present = &session.section().find("history run", tag) == section;
    } catch (const ScriptError&) {
      present = false;
    }
    // Tested before the return code, so a procedure that removes the section and then breaks is
    // reported as a failure and not as a normal end. Codes other than break and error let the
    // history go on.
    if (!present) throw Failed{"section " + std::to_string(tag) + " was removed or replaced"};
    if (code == TCL_BREAK) throw Stop{};
    if (code == TCL_ERROR) throw Failed{message};
  }
  // Stop and Failed are no exceptions of the standard library: they pass through hist::run and are
  // told apart by their types in historyRun.
  struct Stop {};
  struct Failed {
    std::string message;
  };

 private:
  Tcl_Interp* interp;
  Tcl_Obj* prefix;
  Session& session;
  int tag;
  const Section* section;
};

// Ends the history after the step in which SIGINT or SIGTERM came: that step's row has reached
// every sink before it (this sink comes after the table, the file and the recorders).
class StopRequest : public hist::RowSink {
 public:
  void row(std::int64_t, const double*) override {
    if (zdx::stopSignal() != 0) [[unlikely]]
      throw Stopped{zdx::stopSignal()};
  }
  struct Stopped {
    int signal;
  };
};

// Feeds every recorder of the session one step per row.
class Recording : public hist::RowSink {
 public:
  Recording(Session& driven, std::string name) : session(driven), command(std::move(name)) {}
  void row(std::int64_t, const double*) override { session.record(command); }

 private:
  Session& session;
  std::string command;
};

// How long a history runs before its progress line appears: ZDX_PROGRESS_AFTER seconds, else 1.
std::chrono::milliseconds progressDelay() {
  const char* setting = std::getenv("ZDX_PROGRESS_AFTER");
  double seconds = 1.0;
  // A setting that is no finite number, is negative or reaches 1e6 is ignored in favour of one
  // second. The upper bound also keeps the conversion to whole milliseconds in range; 0.25 gives
  // 250 ms.
  if (setting != nullptr && hist::parseFinite(setting, seconds) && seconds >= 0.0 && seconds < 1e6) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
  }
  return std::chrono::milliseconds(1000);
}

std::string scaled(std::int64_t rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

// Works in three stages: read and check the options, chain the sinks and run, then close the file
// and store the table. Once rows exist, a failure of the run is held back as text until the last
// stage is done, so that a long run does not lose its finished steps.
Tcl_Obj* historyRun(Histories& histories, Session& session, const Call& call) {
  const std::string name = call.word(0);
  if (name.empty()) throw ScriptError(call.command + ": the history's name is empty");
  const int tag = tagWord(call, 1, "section tag");
  const auto given = options(call, 2,
                             {"-times", "-deformation", "-resultant", "-tolerance", "-iterations", "-output",
                              "-format", "-record", "-each", "-keep", "-angle"});

  hist::HistoryOptions read;
  if (Tcl_Obj* word = option(given, "-times")) {
    // Created before its elements are read, so an empty list given by the script stays distinct
    // from an option that was left out.
    read.times.emplace();
    for (Tcl_Obj* item : elements(call, word, "-times")) {
      read.times->push_back(hist::StepTimes::Entry::ofWord(Tcl_GetString(item)));
    }
  }
  if (Tcl_Obj* list = option(given, "-deformation"))
    read.deformation = imposedIn(call, list, hist::Control::deformation);
  if (Tcl_Obj* list = option(given, "-resultant"))
    read.resultant = imposedIn(call, list, hist::Control::resultant);
  if (Tcl_Obj* word = option(given, "-tolerance")) {
    read.tolerance.emplace();
    for (Tcl_Obj* item : elements(call, word, "-tolerance"))
      read.tolerance->push_back(number(call, item, "-tolerance"));
    read.toleranceGiven = Tcl_GetString(word);
  }
  if (Tcl_Obj* word = option(given, "-iterations")) {
    read.iterations = integer(call, word, "count", "-iterations");
    read.iterationsGiven = Tcl_GetString(word);
  }
  if (Tcl_Obj* word = option(given, "-output")) read.output = Tcl_GetString(word);
  if (Tcl_Obj* word = option(given, "-format")) read.format = Tcl_GetString(word);
  // Optional because the plan can only be built inside the try block but is needed long after it.
  std::optional<hist::HistoryPlan> made;
  hist::TableFormat format = hist::TableFormat::text;
  try {
    made.emplace(hist::planOf(read, scriptSpelling));
    format = hist::formatOf(read, scriptSpelling);
  } catch (const hist::HistoryError& failure) {
    throw ScriptError(call.command + ": " + failure.what());
  }
  hist::HistoryPlan& plan = *made;
  // The angle has no entry in scriptSpelling and does not go through planOf, so it is checked here
  // and set on the finished plan. Tcl reads words such as Inf as doubles, hence the separate test
  // for a finite value.
  if (Tcl_Obj* word = option(given, "-angle")) {
    double degrees = 0;
    if (Tcl_GetDoubleFromObj(nullptr, word, &degrees) != TCL_OK || !std::isfinite(degrees)) {
      throw ScriptError(call.command + ": the fibre angle must be a finite number of degrees, not " +
                        quoted(Tcl_GetString(word)));
    }
    plan.angle = degrees;
  }
  const std::string output = read.output.value_or("");
  const bool record = option(given, "-record") != nullptr && boolean(call, option(given, "-record"), "-record");
  Tcl_Obj* each = option(given, "-each");
  // Keeping is the default: leaving out -keep counts as true, whereas leaving out -record counts
  // as false.
  const bool keep = option(given, "-keep") == nullptr || boolean(call, option(given, "-keep"), "-keep");

  // This reference is used throughout the run. A per-step procedure could remove the section
  // meanwhile, which is why EachStep looks it up again after each call.
  Section& section = session.section().find(call.command, tag);

  // Everything that can be refused is refused before the first step: the table is made, the output
  // file opened, the sinks chained.
  auto table = std::make_unique<hist::ResultTable>();
  // One row more than there are steps, for the state at the start time: 10 steps make 11 rows,
  // numbered 0 to 10.
  if (keep) table->reserveRows(static_cast<std::size_t>(plan.times().stepCount()) + 1);
  std::unique_ptr<hist::TableFile> file;
  // Asks whether the option was given and not whether the path is empty, so an empty path is tried
  // as a file and not silently taken as no output.
  if (option(given, "-output") != nullptr) {
    try {
      // The column names come from the table, which is why it is made even when its rows are not
      // to be kept.
      file = std::make_unique<hist::TableFile>(output, table->columns(), format);
    } catch (const hist::HistoryError& failure) {
      throw ScriptError(call.command + ": -output: " + failure.what());
    }
  }
  // The sinks get a row in the order in which they are added, and the order matters. The table
  // comes before the counter, so a row that could not be stored is not counted. The stop request
  // comes last, so a signal takes effect after the row has reached the others.
  hist::SinkList sinks;
  // Counts the rows when the table is not kept.
  struct Counter : hist::RowSink {
    // Counts in both cases, kept or not: the messages and the command's result are taken from here
    // and not from the table.
    std::int64_t rows = 0;
    void row(std::int64_t, const double*) override { ++rows; }
  } counter;
  if (keep) sinks.add(*table);
  sinks.add(counter);
  if (file) sinks.add(*file);
  Recording recording(session, call.command);
  if (record) sinks.add(recording);
  // The extra reference keeps the prefix alive while the script runs, even if that script changes
  // the variable it came from. Release drops it on every way out of the function, exceptions
  // included.
  if (each != nullptr) Tcl_IncrRefCount(each);
  struct Release {
    Tcl_Obj* object;
    ~Release() {
      if (object != nullptr) Tcl_DecrRefCount(object);
    }
  } releaseEach{each};
  EachStep eachStep(call.interp, each, session, tag, &section);
  if (each != nullptr) sinks.add(eachStep);
  // Progress is drawn only when stderr is a terminal; otherwise the stream is null, which keeps
  // progress text out of log files.
  hist::Progress progress(isatty(STDERR_FILENO) == 1 ? stderr : nullptr, "history " + name,
                          plan.times().stepCount(), progressDelay());
  sinks.add(progress);
  StopRequest stopRequest;
  sinks.add(stopRequest);

  // Filled in by the handlers below instead of throwing from them, because the progress line, the
  // file and the table still have to be completed first.
  std::string failure;
  std::vector<std::string> errorCode;
  try {
    hist::run(section, plan, sinks);
  } catch (const StopRequest::Stopped& stopped) {
    // Rows count from 0, so the last one is the count less one: after four rows the text says row
    // 3 and 4 rows kept. The count is at least 1 here, since the counter sees a row before the
    // stop request does.
    failure = call.command + ": " + name + ": interrupted by " + zdx::stopSignalName(stopped.signal) +
              " after row " + std::to_string(counter.rows - 1) + "; " + scaled(counter.rows) + " kept";
    errorCode = {"ZDXHOST", "HISTORY", "INTERRUPTED"};
  } catch (const hist::StepFailure& stopped) {
    failure = call.command + ": " + name + ": " + stopped.what() + "; " + scaled(counter.rows) + " kept";
    // The error code is a list of fixed layout, so a script that catches the error can read the
    // step, time, residual and number of iterations from it without parsing the message.
    errorCode = {"ZDXHOST",
                 "HISTORY",
                 "NOTCONVERGED",
                 std::to_string(stopped.step),
                 hist::shown(stopped.time),
                 hist::shown(stopped.residual),
                 std::to_string(stopped.iterations)};
  } catch (const hist::HistoryError& refused) {
    // Refused before any row: nothing is kept.
    if (counter.rows == 0) throw ScriptError(call.command + ": " + name + ": " + refused.what());
    // Reached when at least one row was already passed on, so the run is reported as cut short and
    // its rows stay.
    failure = call.command + ": " + name + ": " + refused.what() + "; " + scaled(counter.rows) + " kept";
  } catch (const EachStep::Stop&) {
    // The per-step procedure ended the history: a normal end.
  } catch (const EachStep::Failed& failed) {
    // The counter stands before the per-step sink, so the row just handed to the procedure is
    // counted and is the one named here.
    failure = call.command + ": " + name + ": the -each procedure failed after row " +
              std::to_string(counter.rows - 1) + ": " + failed.message;
  } catch (const std::bad_alloc&) {
    // Running out of memory is treated like the other failures: the rows finished before it are
    // still stored.
    failure = call.command + ": " + name + ": out of memory";
  }
  progress.finish();
  // The rows that are complete stay: in the file, and under the history's name.
  std::string fileFailure;
  // An error while closing the file is only noted here, so that the table is stored nevertheless.
  if (file) {
    try {
      file->finish();
    } catch (const hist::HistoryError& unwritten) {
      fileFailure = call.command + ": -output: " + unwritten.what();
    }
  }
  const std::int64_t rows = counter.rows;
  // Done after a failed run too, and with -keep 0 as well: the name then exists with an empty
  // table. A run refused before its first row does not get here, so it leaves a table already
  // stored under that name alone.
  histories.keep(name, std::move(table));
  // The run's own failure is reported ahead of one from the file, as only one error can be raised.
  if (!failure.empty()) throw ScriptError(failure, errorCode);
  if (!fileFailure.empty()) throw ScriptError(fileFailure);
  return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(rows));
}

Tcl_Obj* historyRows(Histories& histories, Session&, const Call& call) {
  const hist::ResultTable& table = histories.table(call.command, call.word(0));
  std::vector<Tcl_Obj*> rows(table.rowCount());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = rowObject(table.rowAt(i), table.columns().size());
  return Tcl_NewListObj(static_cast<TclCount>(rows.size()), rows.data());
}

Tcl_Obj* historyColumn(Histories& histories, Session&, const Call& call) {
  const hist::ResultTable& table = histories.table(call.command, call.word(0));
  const int column = columnOf(call, table, call.word(1));
  std::vector<Tcl_Obj*> values(table.rowCount());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = doubleObject(table.at(i, column));
  return Tcl_NewListObj(static_cast<TclCount>(values.size()), values.data());
}

Tcl_Obj* historyColumns(Histories&, Session&, const Call&) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const auto name : hist::columnNames) {
    // The length is passed because a view of a name need not end in a zero byte.
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.data(), static_cast<TclCount>(name.size())));
  }
  return list;
}

Tcl_Obj* historyWrite(Histories& histories, Session&, const Call& call) {
  const hist::ResultTable& table = histories.table(call.command, call.word(0));
  const std::string path = call.word(1);
  // The format is guessed from a file name ending in .csv, in lower case and with something before
  // it: out.csv is csv, while out.CSV and a bare .csv are text. A third word overrides the guess.
  hist::TableFormat format = path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0
                                 ? hist::TableFormat::csv
                                 : hist::TableFormat::text;
  if (call.count > 2) {
    const std::string kind = call.word(2);
    if (kind == "csv") {
      format = hist::TableFormat::csv;
    } else if (kind == "text") {
      format = hist::TableFormat::text;
    } else {
      throw ScriptError(call.command + ": the format must be text or csv, but got " + quoted(kind));
    }
  }
  try {
    table.write(path, format);
  } catch (const hist::HistoryError& failure) {
    throw ScriptError(call.command + ": " + failure.what());
  }
  return nullptr;
}

Tcl_Obj* historyNames(Histories& histories, Session&, const Call&) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const auto& name : histories.names()) {
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.c_str(), -1));
  }
  return list;
}

Tcl_Obj* historyDelete(Histories& histories, Session&, const Call& call) {
  histories.remove(call.command, call.word(0));
  return nullptr;
}

// ---- check --------------------------------------------------------------------------------

// Sets the columns of a row as variables of the caller's frame while an expression is evaluated,
// and puts back what those names held before (or unsets them) when it goes.
class RowVariables {
 public:
  // Must be made and destroyed in the same Tcl frame, since the names are looked up in whichever
  // frame is current. A name without a plain value is recorded as null.
  RowVariables(Tcl_Interp* interpreter, const std::vector<std::string>& names) : interp(interpreter) {
    for (const auto& name : names) {
      Tcl_Obj* key = Tcl_NewStringObj(name.c_str(), -1);
      Tcl_IncrRefCount(key);
      Tcl_Obj* before = Tcl_ObjGetVar2(interp, key, nullptr, 0);
      // This reference keeps the old value alive: set() replaces it in the variable, which may
      // have held the last one.
      if (before != nullptr) Tcl_IncrRefCount(before);
      keys.push_back(key);
      saved.push_back(before);
    }
  }
  ~RowVariables() {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (saved[i] != nullptr) {
        Tcl_ObjSetVar2(interp, keys[i], nullptr, saved[i], 0);
        Tcl_DecrRefCount(saved[i]);
      } else {
        Tcl_UnsetVar(interp, Tcl_GetString(keys[i]), 0);
      }
      Tcl_DecrRefCount(keys[i]);
    }
  }
  RowVariables(const RowVariables&) = delete;
  RowVariables& operator=(const RowVariables&) = delete;

  // False when a name cannot take a value (an array of the caller's).
  bool set(const double* row) {
    // Values are matched to names by position, so the row must come from the table whose columns
    // were given to the constructor.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The flag leaves Tcl's reason in the interpreter's result, which check() quotes in its
      // error.
      if (Tcl_ObjSetVar2(interp, keys[i], nullptr, doubleObject(row[i]), TCL_LEAVE_ERR_MSG) == nullptr)
        return false;
    }
    return true;
  }

 private:
  Tcl_Interp* interp;
  std::vector<Tcl_Obj*> keys;
  std::vector<Tcl_Obj*> saved;
};

// The expected value of `column` at `time` from a reference table: by linear interpolation in its
// time column when it has one, else the row of the same index.
double referenceAt(const Call& call, const hist::ResultTable& reference, const std::string& path, int column,
                   int timeColumn, std::size_t row, double time) {
  // Here row is the index in the checked table, not the position in the -at list: if -at picks row
  // 5, row 5 of the reference is compared.
  if (timeColumn < 0) {
    if (row >= reference.rowCount()) {
      throw ScriptError(call.command + ": the reference " + quoted(path) + " has " +
                        std::to_string(reference.rowCount()) + " rows and no time column; row " +
                        std::to_string(row) + " has no counterpart");
    }
    return reference.at(row, column);
  }
  const std::size_t count = reference.rowCount();
  for (std::size_t i = 0; i < count; ++i) {
    const double t = reference.at(i, timeColumn);
    // An exact match returns the stored value without the rounding of an interpolation. If a time
    // occurs twice, the first row with it is used.
    if (t == time) return reference.at(i, column);
    if (i + 1 < count) {
      const double next = reference.at(i + 1, timeColumn);
      // Both comparisons are strict, so next - t is above zero and the division is sound. With
      // times 0 and 10 and values 2 and 4, time 2.5 gives 2 + 2 * 0.25 = 2.5.
      if (t < time && time < next) {
        const double from = reference.at(i, column);
        return from + (reference.at(i + 1, column) - from) * ((time - t) / (next - t));
      }
    }
  }
  // Times before the first or after the last row end here: the reference is not extrapolated.
  throw ScriptError(call.command + ": the reference " + quoted(path) + " has no value at time " +
                    hist::shown(time) + " (its times must increase and cover the checked rows)");
}

// Builds parallel lists of row numbers, times, actual and expected values, one entry per checked
// row, and leaves the verdict to hist::compare. A mismatch is a result of 0 and no script error,
// so the script goes on to its further checks.
Tcl_Obj* check(Histories& histories, Session&, const Call& call) {
  const std::string history = call.word(0);
  const hist::ResultTable& table = histories.table(call.command, history);
  const std::string columnName = call.word(1);
  const int column = columnOf(call, table, columnName);
  const auto given = options(
      call, 2, {"-value", "-expr", "-reference", "-referenceColumn", "-at", "-abs", "-rel", "-name"});
  int kinds = 0;
  for (const char* kind : {"-value", "-expr", "-reference"}) kinds += option(given, kind) != nullptr ? 1 : 0;
  // None would leave nothing to compare with, and two would leave it open which one counts.
  if (kinds != 1) {
    throw ScriptError(call.command + ": give exactly one of -value NUMBER, -expr EXPRESSION or -reference FILE");
  }
  if (option(given, "-referenceColumn") != nullptr && option(given, "-reference") == nullptr) {
    throw ScriptError(call.command + ": -referenceColumn needs -reference FILE");
  }
  hist::CheckTolerance tolerance{0.0, 1e-12};
  if (Tcl_Obj* word = option(given, "-abs")) tolerance.absolute = number(call, word, "-abs");
  if (Tcl_Obj* word = option(given, "-rel")) tolerance.relative = number(call, word, "-rel");
  // Written as a negated >= because comparisons with NaN are false: a plain test for < 0 would let
  // NaN through.
  if (!(tolerance.absolute >= 0.0) || !(tolerance.relative >= 0.0)) {
    throw ScriptError(call.command + ": the tolerances -abs and -rel must not be negative or NaN");
  }
  const std::string name = option(given, "-name") ? Tcl_GetString(option(given, "-name"))
                                                  : history + " " + columnName;

  // The rows: every one, or the one at each time of -at.
  std::vector<std::size_t> rows;
  if (Tcl_Obj* word = option(given, "-at")) {
    // The time range of the table sets the scale for matching -at times. Column 0 is the time.
    const double span = table.rowCount() > 0 ? std::fabs(table.at(table.rowCount() - 1, 0) - table.at(0, 0)) : 0.0;
    for (Tcl_Obj* item : elements(call, word, "-at")) {
      const double time = number(call, item, "-at");
      std::size_t best = 0;
      double nearest = INFINITY;
      for (std::size_t i = 0; i < table.rowCount(); ++i) {
        const double distance = std::fabs(table.at(i, 0) - time);
        // Strictly less, so of two rows equally near the earlier one is taken.
        if (distance < nearest) {
          nearest = distance;
          best = i;
        }
      }
      // Allows for rounding in the stored times: over a span of 10, time 2 matches a row within
      // 1e-8. For an empty table nearest is still infinite, so the test fails there as well, and
      // the message does not touch row 0.
      if (!(nearest <= 1e-9 * std::fmax(span, std::fabs(time)))) {
        throw ScriptError(call.command + ": " + history + " has no row at time " + hist::shown(time) +
                          (table.rowCount() > 0 ? " (the nearest is " + hist::shown(table.at(best, 0)) + ")"
                                                : std::string(" (it has no rows)")));
      }
      // Rows keep the order of the -at list, and a time given twice is checked twice.
      rows.push_back(best);
    }
  } else {
    for (std::size_t i = 0; i < table.rowCount(); ++i) rows.push_back(i);
  }

  std::vector<double> times, actual, expected;
  for (const std::size_t row : rows) {
    times.push_back(table.at(row, 0));
    actual.push_back(table.at(row, column));
  }
  if (Tcl_Obj* constant = option(given, "-value")) {
    expected.assign(rows.size(), number(call, constant, "-value"));
  } else if (Tcl_Obj* word = option(given, "-expr")) {
    // Lives for this branch only, so its destructor also runs when a row throws. The error text is
    // copied into the exception before that happens.
    RowVariables variables(call.interp, table.columns());
    for (const std::size_t row : rows) {
      if (!variables.set(table.rowAt(row))) {
        throw ScriptError(call.command +
                          ": cannot set the row's variables for -expr: " + Tcl_GetStringResult(call.interp));
      }
      double value = 0.0;
      // Evaluated in the caller's frame, so besides the row's columns the expression can use the
      // caller's own variables, apart from those whose names the columns take.
      if (Tcl_ExprDoubleObj(call.interp, word, &value) != TCL_OK) {
        throw ScriptError(call.command + ": -expr " + quoted(Tcl_GetString(word)) + " failed at row " +
                          std::to_string(row) + ": " + Tcl_GetStringResult(call.interp));
      }
      expected.push_back(value);
    }
  } else {
    const std::string path = Tcl_GetString(option(given, "-reference"));
    // Without -referenceColumn the reference is expected to use the same column name as the
    // checked table.
    const std::string wanted = option(given, "-referenceColumn") ? Tcl_GetString(option(given, "-referenceColumn"))
                                                                 : columnName;
    hist::ResultTable reference;
    try {
      reference = hist::readTable(path);
    } catch (const hist::HistoryError& failure) {
      throw ScriptError(call.command + ": " + failure.what());
    }
    const int referenceColumn = reference.column(wanted);
    if (referenceColumn < 0) {
      std::string present;
      for (const auto& each : reference.columns()) present += " " + each;
      throw ScriptError(call.command + ": the reference " + quoted(path) + " has no column " + quoted(wanted) +
                        " (its columns:" + present + ")");
    }
    // A negative index is no error here: it makes referenceAt pair the rows by number instead of
    // by time.
    const int timeColumn = reference.column("time");
    for (std::size_t k = 0; k < rows.size(); ++k) {
      expected.push_back(referenceAt(call, reference, path, referenceColumn, timeColumn, rows[k], times[k]));
    }
  }

  hist::CheckResult result = hist::compare(name, history, columnName, rows, times, actual, expected, tolerance);
  printLine(result.line);
  // Read before the result is moved into the session's list.
  const bool passed = result.passed;
  histories.checks().add(std::move(result));
  return Tcl_NewBooleanObj(passed);
}

// ---- report -------------------------------------------------------------------------------

Tcl_Obj* reportJunit(Histories& histories, Session&, const Call& call) {
  try {
    histories.checks().writeJunit(call.word(0), histories.suite());
  } catch (const hist::HistoryError& failure) {
    throw ScriptError(call.command + ": " + failure.what());
  }
  return nullptr;
}

Tcl_Obj* reportCounts(Histories& histories, Session&, const Call&) {
  const auto failed = static_cast<Tcl_WideInt>(histories.checks().failures());
  const auto all = static_cast<Tcl_WideInt>(histories.checks().all().size());
  // Passed comes first: with 5 checks of which 2 failed the list is {3 2}.
  Tcl_Obj* items[] = {Tcl_NewWideIntObj(all - failed), Tcl_NewWideIntObj(failed)};
  return Tcl_NewListObj(2, items);
}

// ---- plot ---------------------------------------------------------------------------------

Tcl_Obj* plotCommand(Histories& kept, Session&, const Call& call) {
  const std::string path = call.word(0);
  // The second word is a list even for one history; a plain name is a list of one element.
  const std::vector<Tcl_Obj*> histories = elements(call, call.words[1], "the histories");
  if (histories.empty()) throw ScriptError(call.command + ": no history given");
  const auto given = options(call, 2, {"-x", "-y", "-title"});
  const std::string x = option(given, "-x") ? Tcl_GetString(option(given, "-x")) : "time";
  if (option(given, "-y") == nullptr) throw ScriptError(call.command + ": the option -y COLUMNS is required");
  std::vector<std::string> ys;
  for (Tcl_Obj* item : elements(call, option(given, "-y"), "-y")) ys.emplace_back(Tcl_GetString(item));
  if (ys.empty()) throw ScriptError(call.command + ": -y names no column");

  hist::PlotRequest request;
  request.path = path;
  request.title = option(given, "-title") ? Tcl_GetString(option(given, "-title")) : "";
  request.xLabel = x;
  for (std::size_t i = 0; i < ys.size(); ++i) request.yLabel += (i > 0 ? ", " : "") + ys[i];
  for (Tcl_Obj* item : histories) {
    const std::string history = Tcl_GetString(item);
    // The curves are gathered before anything is drawn, so an unknown column is refused before
    // hist::plot is called.
    const hist::ResultTable& table = kept.table(call.command, history);
    const int xColumn = columnOf(call, table, x);
    for (const auto& y : ys) {
      const int yColumn = columnOf(call, table, y);
      hist::Curve curve;
      // The title says only what differs between curves: the column for one history, the history
      // for one column, and both otherwise, as in a: N11.
      curve.title = histories.size() == 1 ? y : ys.size() == 1 ? history : history + ": " + y;
      for (std::size_t r = 0; r < table.rowCount(); ++r) {
        curve.x.push_back(table.at(r, xColumn));
        curve.y.push_back(table.at(r, yColumn));
      }
      request.curves.push_back(std::move(curve));
    }
  }
  try {
    hist::plot(request);
  } catch (const hist::HistoryError& failure) {
    throw ScriptError(call.command + ": " + failure.what());
  }
  return nullptr;
}

// ---- the command table ----------------------------------------------------------------------

// A command of this family over the session's history tables.
template <Tcl_Obj* (*run)(Histories&, Session&, const Call&)>
Tcl_Obj* withHistories(Session& session, const Call& call) {
  // The handler is a template argument, so each command gets a plain function of the signature the
  // table takes. The histories are fetched from the session at each call.
  return run(session.histories(), session, call);
}

// The script's own exit, in place of Tcl's: the check report is written and a failed check turns
// status 0 into 3 before Tcl's exit runs (its exit handlers close the session) and ends the process.
struct ExitCommand {
  // The session is borrowed and must outlive the command. tclExit is a copy of the registration of
  // Tcl's exit, which stays callable after the name has been taken over.
  Session* session;
  Tcl_CmdInfo tclExit;
};

int exitWithChecks(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const ExitCommand& exit = *static_cast<ExitCommand*>(data);
  // Stays 0 when exit is called without a status.
  Tcl_WideInt value = 0;
  // What Tcl's exit refuses it refuses itself, with its own message.
  if (objc > 2 || (objc == 2 && Tcl_GetWideIntFromObj(nullptr, objv[1], &value) != TCL_OK)) {
    // The report is not written on this path, since a refused exit leaves the script running.
    return exit.tclExit.objProc(exit.tclExit.objClientData, interp, objc, objv);
  }
  // The status Tcl's exit would give the process.
  const int status = finishChecks(*exit.session, static_cast<int>(value), "");
  Tcl_Obj* words[] = {objv[0], Tcl_NewIntObj(status)};
  // A fresh object has no reference; holding one keeps it valid for the whole call, whatever the
  // callee does with it. If Tcl's exit ends the process, the release below is not reached.
  Tcl_IncrRefCount(words[1]);
  const int code = exit.tclExit.objProc(exit.tclExit.objClientData, interp, 2, words);
  Tcl_DecrRefCount(words[1]);
  return code;
}

// Tcl calls this when the command is deleted or replaced, or when its interpreter goes.
void deleteExitCommand(ClientData data) { delete static_cast<ExitCommand*>(data); }

}  // namespace

void setCheckReport(Session& session, const std::string& path, const std::string& suite) {
  session.histories().setReport(path, suite);
}

// Settles the final status and is shared with the exit command. Standard exceptions are stopped
// here, because exitWithChecks is called from Tcl's C code, which they must not unwind through.
int finishChecks(Session& session, int status, const std::string& scriptError) {
  try {
    return session.histories().finish(status, scriptError);
  } catch (const std::exception& failure) {
    std::cerr << "zdxhost: " << failure.what() << "\n";
    // A report that could not be written turns success into 1, but a status that already tells of
    // a failure is kept: 0 becomes 1, 3 stays 3.
    return status == 0 ? 1 : status;
  }
}

void finishChecksAtExit(Tcl_Interp* interp, Session& session) {
  auto command = std::make_unique<ExitCommand>();
  command->session = &session;
  // Must read the old command before the new one takes its name, or the wrapper would end up
  // calling itself. If there is no exit to wrap, nothing is registered and the allocation is freed
  // on return.
  if (Tcl_GetCommandInfo(interp, "exit", &command->tclExit) == 0 || command->tclExit.objProc == nullptr) return;
  // Ownership passes to Tcl, which gives the object back to deleteExitCommand.
  Tcl_CreateObjCommand(interp, "exit", exitWithChecks, command.release(), deleteExitCommand);
}

// The table is built at the first call and lives until the process ends, so the reference stays
// valid. The two numbers after each usage text are the least and most words, with -1 for no upper
// limit; the handlers rely on the minimum when they read their first words unchecked.
const std::vector<Command>& historyCommands() {
  static const std::vector<Command> all = {
      {"history",
       {},
       {
           {"run", "NAME TAG -times TIMES ?OPTION VALUE ...?", 2, -1, withHistories<historyRun>,
            "drive section TAG through a load history, kept as\n"
            "NAME; returns its number of rows. TIMES is a start\n"
            "and times, each time optionally followed by \"in N\"\n"
            "for N equal steps: {0 1 in 10 2 in 5}. Options:\n"
            "-deformation {COMP FUNC ...}: imposed deformations,\n"
            "  COMP 0 to 7 or eps11 eps22 gamma12 kappa11 kappa22\n"
            "  kappa12 gamma13 gamma23;\n"
            "-resultant {COMP FUNC ...}: imposed resultants, COMP\n"
            "  0 to 7 or N11 N22 N12 M11 M22 M12 Q13 Q23, their\n"
            "  deformations solved for by Newton iterations;\n"
            "  FUNC a value or time/value pairs {t0 v0 t1 v1 ...},\n"
            "  linear between, constant beyond; other components\n"
            "  keep deformation 0;\n"
            "-tolerance {ABS ?REL?} (default {0 1e-10});\n"
            "-iterations N, most per step (default 25);\n"
            "-angle DEGREES: the section's fibre angle from the\n"
            "  history's x axis; the components are in its axes;\n"
            "-output FILE, -format text|csv: the table as it runs;\n"
            "-record BOOLEAN: a step of every recorder per row;\n"
            "-each PREFIX: call PREFIX STEP ROW after each row;\n"
            "-keep BOOLEAN: keep the rows as NAME (default 1)"},
           {"rows", "NAME", 1, 1, withHistories<historyRows>, "the table, as a list of rows"},
           {"column", "NAME COLUMN", 2, 2, withHistories<historyColumn>, "one column, as a list"},
           {"columns", "", 0, 0, withHistories<historyColumns>, "the column names, time eps11 ... Q23"},
           {"write", "NAME FILE ?text|csv?", 2, 3, withHistories<historyWrite>, "write the table to FILE"},
           {"names", "", 0, 0, withHistories<historyNames>, "the names of the tables, sorted"},
           {"delete", "NAME", 1, 1, withHistories<historyDelete>, "forget a table"},
       }},
      {"check",
       {"check", "NAME COLUMN ?OPTION VALUE ...?", 2, -1, withHistories<check>,
        "check a column against one of -value NUMBER, -expr\n"
        "EXPRESSION (of the row's columns: $eps11 ...) or\n"
        "-reference FILE (its column COLUMN, or the one of\n"
        "-referenceColumn NAME); also -at TIMES, -abs TOL\n"
        "(default 0), -rel TOL (default 1e-12), -name TEXT.\n"
        "Prints PASS or FAIL; returns 1 or 0"},
       {}},
      {"report",
       {},
       {
           {"junit", "FILE", 1, 1, withHistories<reportJunit>, "write every check so far as a JUnit XML report"},
           {"counts", "", 0, 0, withHistories<reportCounts>, "the numbers of passed and failed checks"},
       }},
      {"plot",
       {"plot", "FILE HISTORIES -y COLUMNS ?-x COLUMN? ?-title TEXT?", 2, -1, withHistories<plotCommand>,
        "plot into FILE (.png or .svg) with matplotlib, one curve\n"
        "per history and column (-x default: time)"},
       {}},
  };
  return all;
}

}  // namespace zdx::driver
