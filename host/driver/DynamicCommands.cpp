// The membrane model's modal and transient analyses: model modes, mode, dynamic and record. The
// engine is host/membrane/ (Dynamics.h), reached through the session's ModelEngine in the analysis
// library; this file reads words, checks them before anything runs, and makes Tcl values and the
// table file.
#include "host/driver/DynamicCommands.h"

#include <tcl.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/history/HistoryError.h"
#include "host/history/Options.h"
#include "host/history/ResultTable.h"
#include "host/history/StepTimes.h"
#include "host/history/TimeFunction.h"
#include "host/process/ProcessControl.h"
#include "host/session/ModelEngine.h"
#include "host/session/ScriptError.h"
#include "host/session/Session.h"

namespace zdx::driver {
namespace {

namespace hist = zdx::history;
using Model = session::ModelEngine;

// How a script spells the options that a transient analysis shares with a history.
constexpr hist::OptionSpelling scriptSpelling{
    "-times",      "-deformation", "-resultant", "-tolerance",
    "-iterations", "-output",      "-format",    "-times {0 0.001 in 100}",
    "TOLERANCE"};

// The rows of the last transient analysis of the run, for model record.
hist::ResultTable& lastMotion() {
  // Made at the first call and shared by the whole process, not held by a session. It starts with
  // no columns, which record takes to mean that no analysis has run; dynamic later moves a filled
  // table over it.
  static hist::ResultTable table(std::vector<std::string>{});
  return table;
}

// The elements of the list given to the option `option`.
std::vector<Tcl_Obj*> elements(const Call& call, Tcl_Obj* list, const std::string& option) {
  // Giving the option as the place makes a refusal read "COMMAND: -load: expected a list but got
  // ...".
  return items(call, list, "a list", option);
}

// Null stands for an option that was not given; callers test for it and then leave the setting at
// its default.
Tcl_Obj* optionIn(const std::map<std::string, Tcl_Obj*>& given, const char* name) {
  const auto found = given.find(name);
  return found == given.end() ? nullptr : found->second;
}

// A number as Tcl writes a double, for messages.
std::string shown(double value) {
  Tcl_Obj* object = Tcl_NewDoubleObj(value);
  // A new object has no references. Taking one lets the matching decrement free it, and the text
  // is copied into the string before that happens.
  Tcl_IncrRefCount(object);
  std::string text = Tcl_GetString(object);
  Tcl_DecrRefCount(object);
  return text;
}

session::MassKind massKind(const Call& call, Tcl_Obj* word) {
  // A null word is an absent -mass, so consistent is the default for both modes and dynamic.
  if (word == nullptr) return session::MassKind::consistent;
  const std::string text = Tcl_GetString(word);
  if (text == "consistent") return session::MassKind::consistent;
  if (text == "lumped") return session::MassKind::lumped;
  throw ScriptError(call.command + ": -mass must be consistent or lumped, not " + quoted(text));
}

// A boundary's name, or a list of node tags.
std::vector<int> nodeTarget(Session& session, const Call& call, Tcl_Obj* word) {
  // Boundary names are tried first, so a boundary named "5" hides node 5 when the word is just 5.
  // The whole text is kept for the message: for "3 top", where no boundary has that name, the word
  // top fails and the message quotes "3 top".
  const std::string text = Tcl_GetString(word);
  for (const auto& name : session.model().boundaryNames()) {
    if (name == text) return session.model().boundaryNodeTags(text);
  }
  std::vector<int> tags;
  for (Tcl_Obj* item : elements(call, word, "-record")) {
    int tag = 0;
    if (!parseIntWord(Tcl_GetString(item), tag)) {
      throw ScriptError(call.command + ": -record: no boundary named " + quoted(text) +
                        " (and it is not a list of node tags)");
    }
    session.model().coordinates(tag);  // an unknown node is refused here, before anything runs
    tags.push_back(tag);
  }
  return tags;
}

// A function of time from "t0 v0 t1 v1 ..." or a single constant.
hist::TimeFunction timeFunction(const Call& call, Tcl_Obj* word, const std::string& option) {
  // Values are gathered flat, so "0 0 1 2.5" reaches fromList as four numbers; the pairing and its
  // checks are left to that function. Its refusal is thrown again as a ScriptError with the
  // command's name in front.
  std::vector<double> values;
  for (Tcl_Obj* item : elements(call, word, option)) values.push_back(number(call, item, option));
  try {
    return hist::TimeFunction::fromList(values, option);
  } catch (const hist::HistoryError& failure) {
    throw ScriptError(call.command + ": " + failure.what());
  }
}

// The new objects have no owner until Tcl_NewListObj takes a reference to each, so nothing may
// fail between making them and making the list. Each value gets its own object, and an empty
// vector gives an empty list.
Tcl_Obj* doubleList(const std::vector<double>& values) {
  std::vector<Tcl_Obj*> items;
  items.reserve(values.size());
  for (const double value : values) items.push_back(Tcl_NewDoubleObj(value));
  return Tcl_NewListObj(static_cast<TclCount>(items.size()), items.data());
}

Tcl_Obj* modes(Session& session, const Call& call) {
  const int count = tagWord(call, 0, "mode count");
  // With count at least 1, the later conversion to an unsigned type for the comparison with the
  // unknowns keeps its value; a negative count would become huge.
  if (count < 1)
    throw ScriptError(call.command + ": the mode count must be at least 1, not " + std::to_string(count));
  const auto given = options(call, 1, {"-mass", "-pvd", "-options"});
  session::ModeSettings settings;
  settings.count = count;
  settings.mass = massKind(call, optionIn(given, "-mass"));
  if (Tcl_Obj* word = optionIn(given, "-options")) settings.options = Tcl_GetString(word);
  Model& model = session.model();
  if (static_cast<std::size_t>(count) > model.unknownCount()) {
    throw ScriptError(call.command + ": the mode count " + std::to_string(count) + " is larger than the " +
                      std::to_string(model.unknownCount()) + " unknowns of the model");
  }
  // PETSc is started only after the options, the mass kind and the count have passed, so a refused
  // command does not start it.
  startPetsc(session);
  Tcl_Obj* pvd = optionIn(given, "-pvd");
  // An empty file name tells the model that no -pvd was given.
  return doubleList(model.modes(settings, pvd != nullptr ? Tcl_GetString(pvd) : ""));
}

Tcl_Obj* mode(Session& session, const Call& call) {
  // The numbers go to the model as read; neither the mode's range nor the node's existence is
  // checked here.
  const auto values = session.model().modeShape(tagWord(call, 0, "mode number"), tagWord(call, 1, "node tag"));
  return doubleList({values[0], values[1]});
}

// Works in three stages. First every word is read into settings and refused if wrong, so that a
// mistake costs no computing. Then the table and the optional file are made, and the model runs,
// handing over each row through onRow. Last, the file is finished and the rows are stored for
// record, before any failure of the run is reported; moving that report earlier would lose the
// rows already computed.
Tcl_Obj* dynamic(Session& session, const Call& call) {
  const auto given = options(call, 0,
                             {"-times", "-load", "-impose", "-gamma", "-beta", "-rayleigh", "-mass", "-record",
                              "-output", "-format", "-pvd", "-start", "-tolerance", "-iterations", "-options"});
  const auto option = [&given](const char* name) { return optionIn(given, name); };
  if (option("-times") == nullptr) {
    throw ScriptError(call.command + ": the option -times is required, e.g. -times {0 0.001 in 100}");
  }
  session::DynamicSettings settings;
  {
    std::vector<std::string> words;
    for (Tcl_Obj* item : elements(call, option("-times"), "-times")) words.emplace_back(Tcl_GetString(item));
    try {
      const hist::StepTimes times = hist::StepTimes::parse(words);
      // Tested before the times are expanded, since each step adds one double: the limit of 2^28
      // steps, 268435456, already means 2 GiB of times.
      if (times.stepCount() > (std::int64_t{1} << 28)) {
        throw ScriptError(call.command + ": -times: " + std::to_string(times.stepCount()) +
                          " steps are more than a transient analysis takes");
      }
      settings.times.push_back(times.start());
      double from = times.start();
      for (const auto& segment : times.segments()) {
        // Each time is computed from the ends of the segment and j, not by adding to the time
        // before, so rounding does not build up. Starting at j = 1 keeps the shared end of two
        // segments from appearing twice: one segment of 100 steps gives 101 times with the start.
        for (std::int64_t j = 1; j <= segment.steps; ++j) {
          settings.times.push_back(hist::StepTimes::timeOf(from, segment.end, j, segment.steps));
        }
        from = segment.end;
      }
    } catch (const hist::HistoryError& failure) {
      throw ScriptError(call.command + ": -times: " + failure.what());
    }
    for (std::size_t j = 1; j < settings.times.size(); ++j) {
      // Steps can vanish in rounding: near 1e16 neighbouring doubles are 2 apart, so a step of 0.5
      // can give the same time twice. The negated comparison also refuses a NaN, which a plain <=
      // would let through.
      if (!(settings.times[j] > settings.times[j - 1])) {
        throw ScriptError(call.command + ": -times: the time step from " + std::to_string(settings.times[j - 1]) +
                          " is not positive (the step is smaller than the times' resolution)");
      }
    }
  }
  if (Tcl_Obj* word = option("-load")) {
    // The lambda holds a share of the function, which therefore lives as long as settings keeps
    // the lambda, past the end of this block.
    auto function = std::make_shared<hist::TimeFunction>(timeFunction(call, word, "-load"));
    settings.loadFactor = [function](double t) { return function->at(t); };
  }
  if (Tcl_Obj* word = option("-impose")) {
    auto function = std::make_shared<hist::TimeFunction>(timeFunction(call, word, "-impose"));
    settings.imposedFactor = [function](double t) { return function->at(t); };
  }
  if (Tcl_Obj* word = option("-gamma")) settings.gamma = number(call, word, "-gamma");
  if (Tcl_Obj* word = option("-beta")) settings.beta = number(call, word, "-beta");
  // number accepts NaN and infinity, so both need a test here; !(x > 0) is true for NaN as well as
  // for zero and negative values.
  if (!std::isfinite(settings.gamma) || !std::isfinite(settings.beta) || !(settings.beta > 0) ||
      !(settings.gamma > 0)) {
    // The words as given (a default as Tcl writes it).
    const auto asGiven = [&](const char* name, double value) {
      return option(name) != nullptr ? std::string(Tcl_GetString(option(name))) : shown(value);
    };
    throw ScriptError(call.command + ": Newmark's -beta and -gamma must be positive and finite (beta " +
                      asGiven("-beta", settings.beta) + ", gamma " + asGiven("-gamma", settings.gamma) + ")");
  }
  // Gamma decides the wording first: gamma 0.4 with beta 0.1 is called unstable, although beta is
  // also below 0.4/2 = 0.2. Gamma 0.6 with beta 0.25 gets the second text, as 0.25 is below 0.3. A
  // strict session stops here; otherwise the warning is given and the analysis goes on.
  if (!session::newmarkUnconditionallyStable(settings.gamma, settings.beta)) {
    std::string problem = "Newmark's -gamma " + shown(settings.gamma) + " -beta " + shown(settings.beta) +
                          (settings.gamma < 0.5 ? " is unstable (gamma < 1/2 lets the motion grow)"
                                                : " is only conditionally stable (beta < gamma/2)") +
                          ": the unconditionally stable range is gamma >= 1/2, beta >= gamma/2";
    if (session.strict()) throw ScriptError(call.command + ": " + problem + " (--strict: not run)");
    session.warn(call.command + ": " + problem);
  }
  if (Tcl_Obj* word = option("-rayleigh")) {
    std::vector<double> factors;
    for (Tcl_Obj* item : elements(call, word, "-rayleigh")) factors.push_back(number(call, item, "-rayleigh"));
    // The size is tested first, so the two elements are read only when they exist. Zero is allowed
    // for either factor, and {0 0} passes.
    if (factors.size() != 2 || !std::isfinite(factors[0]) || !std::isfinite(factors[1]) || factors[0] < 0 ||
        factors[1] < 0) {
      throw ScriptError(call.command +
                        ": -rayleigh takes ALPHAM BETAK, finite and not negative (C = alphaM M + betaK K), "
                        "but got " +
                        quoted(Tcl_GetString(word)));
    }
    settings.alphaM = factors[0];
    settings.betaK = factors[1];
  }
  settings.mass = massKind(call, option("-mass"));
  if (Tcl_Obj* word = option("-record")) settings.recordNodes = nodeTarget(session, call, word);
  if (Tcl_Obj* word = option("-start")) {
    const std::string text = Tcl_GetString(word);
    // The word rest changes nothing, because it names the default. Only solution needs an earlier
    // static solve, which is tested now and not at the first step.
    if (text == "solution")
      settings.fromSolution = true;
    else if (text != "rest")
      throw ScriptError(call.command + ": -start must be rest or solution, not " + quoted(text));
    if (settings.fromSolution && !session.model().solved()) {
      throw ScriptError(call.command +
                        ": -start solution: there is no static solution; run \"model solve\" first");
    }
  }
  if (Tcl_Obj* word = option("-tolerance")) {
    settings.tolerance = number(call, word, "-tolerance");
    if (!(settings.tolerance > 0) || !std::isfinite(settings.tolerance)) {
      throw ScriptError(call.command + ": -tolerance must be positive and finite, but got " +
                        quoted(Tcl_GetString(word)));
    }
  }
  if (Tcl_Obj* word = option("-iterations")) {
    const int count = integer(call, word, "count", "-iterations");
    if (count < 1) {
      throw ScriptError(call.command + ": -iterations must be at least 1, but got " + quoted(Tcl_GetString(word)));
    }
    settings.maxIterations = count;
  }
  if (Tcl_Obj* word = option("-options")) settings.petscOptions = Tcl_GetString(word);
  // The table file's format as a history's: csv for a name ending in .csv unless -format says.
  hist::HistoryOptions tableOptions;
  // Both members stay unset when their options are absent, which lets formatOf tell a missing
  // -format from a given one. It is asked even without -output, so a wrong format is refused in
  // either case.
  if (Tcl_Obj* word = option("-output")) tableOptions.output = Tcl_GetString(word);
  if (Tcl_Obj* word = option("-format")) tableOptions.format = Tcl_GetString(word);
  const std::string output = tableOptions.output.value_or("");
  hist::TableFormat format = hist::TableFormat::text;
  try {
    format = hist::formatOf(tableOptions, scriptSpelling);
  } catch (const hist::HistoryError& failure) {
    throw ScriptError(call.command + ": " + failure.what());
  }
  Model& model = session.model();
  if (model.elementCount() == 0) throw ScriptError(call.command + ": the model has no elements");

  // The table file is made (not yet in place) before the first step, by process 0 alone, which
  // hands its outcome to the others: one that cannot be made is refused by every process before
  // anything runs.
  startPetsc(session);
  // The same columns go to the table in memory and to the file, so one row pointer from the model
  // serves both.
  const std::vector<std::string> columns = session::dynamicColumns(settings.recordNodes);
  auto table = std::make_unique<hist::ResultTable>(columns);
  table->reserveRows(settings.times.size());
  std::unique_ptr<hist::TableFile> file;
  process::ProcessControl& processes = session.processes();
  // Called outside the test of the rank, so every process receives the text of process 0 and all
  // of them throw or go on together. An empty text means success.
  const auto agreed = [&](const std::string& failure) {
    const std::string first = processes.fromFirstProcess(failure);
    if (!first.empty()) throw ScriptError(call.command + ": " + first);
  };
  if (option("-output") != nullptr) {
    std::string failure;
    if (processes.rank() == 0) {
      // The refusal is caught and kept as text, not thrown at once; otherwise process 0 would
      // leave before sharing it and the others would not learn of it.
      try {
        file = std::make_unique<hist::TableFile>(output, columns, format);
      } catch (const hist::HistoryError& refused) {
        failure = std::string("-output: ") + refused.what();
      }
    }
    agreed(failure);
  }
  std::int64_t rows = 0;
  // The count before the increment is the row's index in the file, so the first row is 0. On
  // processes other than 0, file stays null and rows go to memory only. The lambda refers to
  // locals of this function, so it must not be called after dynamic returns.
  settings.onRow = [&](const double* row) {
    table->addRow(row);
    if (file) file->row(rows, row);
    ++rows;
  };
  std::string failure;
  session::DynamicFigures figures;
  try {
    figures = model.dynamic(settings, option("-pvd") ? Tcl_GetString(option("-pvd")) : "");
  } catch (const session::ModelError& stopped) {
    // Refused before the first row: nothing is kept or written.
    if (rows == 0) throw;
    // Kept as text so that the file is finished and the rows are stored first. A stop after 40
    // rows ends the message with "; 40 rows kept".
    failure = call.command + ": " + stopped.what() + "; " + std::to_string(rows) + " rows kept";
  }
  // The rows that are complete stay: in the file and for model record.
  std::string unwritten;
  if (file) {
    try {
      file->finish();
    } catch (const hist::HistoryError& refused) {
      unwritten = std::string("-output: ") + refused.what();
    }
  }
  // Only process 0 can have a text of its own here; sharing it makes the others fail too if the
  // file could not be finished. This is also reached after an analysis that stopped early.
  if (option("-output") != nullptr) unwritten = processes.fromFirstProcess(unwritten);
  // Replaces the rows of the earlier analysis even when an error follows, so that model record can
  // read the part that was computed.
  lastMotion() = std::move(*table);
  // When both the analysis and the file failed, the analysis is the one reported.
  if (!failure.empty()) throw ScriptError(failure);
  if (!unwritten.empty()) throw ScriptError(call.command + ": " + unwritten);
  Tcl_Obj* result = Tcl_NewDictObj();
  const auto put = [result](const char* key, Tcl_Obj* value) {
    Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(key, -1), value);
  };
  put("steps", Tcl_NewWideIntObj(figures.steps));
  put("iterations", Tcl_NewWideIntObj(figures.iterations));
  put("factorisations", Tcl_NewIntObj(figures.factorisations));
  put("tangents", Tcl_NewIntObj(figures.tangents));
  put("seconds", Tcl_NewDoubleObj(figures.seconds));
  return result;
}

Tcl_Obj* record(Session&, const Call& call) {
  const hist::ResultTable& table = lastMotion();
  // Without a word the names are returned, and before the first analysis that is an empty list,
  // not an error.
  if (call.count == 0) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const auto& name : table.columns()) {
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.data(), static_cast<TclCount>(name.size())));
    }
    return list;
  }
  // Must come before the column lookup: otherwise a script that has run no analysis would be told
  // of an unknown column, followed by an empty list of choices.
  if (table.columns().empty()) {
    throw ScriptError(call.command + ": no transient analysis has run yet; run \"model dynamic\" first");
  }
  const int column = table.column(call.word(0));
  if (column < 0) {
    std::string names;
    for (const auto& name : table.columns()) names += " " + name;
    throw ScriptError(call.command + ": unknown column " + quoted(call.word(0)) + ": must be one of" + names);
  }
  std::vector<double> values(table.rowCount());
  // One value for each row kept, so after an analysis that stopped early the list is shorter than
  // the times asked for.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = table.at(i, column);
  return doubleList(values);
}

}  // namespace

std::vector<Form> dynamicModelForms() {
  // The counts leave out the words "model modes" and the like: modes takes COUNT and three options
  // with their values, 1 + 3 * 2 = 7 at most. A most of -1 sets no upper limit. The fewest of
  // dynamic is 0, so that a call without words reaches the function and gets its message about
  // -times, with an example, and not the plain usage line.
  return {
      {"modes", "COUNT ?-mass consistent|lumped? ?-pvd FILE? ?-options OPTIONS?", 1, 7, modes,
       "the COUNT lowest natural frequencies (Hz, ascending) of\n"
       "K phi = omega^2 M phi, by SLEPc (shift-and-invert through\n"
       "MUMPS; SLEPc's own options in OPTIONS); keeps the\n"
       "mass-normalised shapes, written to FILE (.pvd) if given"},
      {"mode", "K NODE", 2, 2, mode, "{ux uy} of mode K (from 1) at a node"},
      {"dynamic", "-times TIMES ?option value ...?", 0, -1, dynamic,
       "Newmark transient analysis of M a + C v + f_int = f(t) over\n"
       "TIMES (as history's: {0 0.001 in 100}); -load and -impose\n"
       "scale the loads and imposed displacements by functions of\n"
       "time {t v ...}; -gamma, -beta (1/2, 1/4), -rayleigh\n"
       "{alphaM betaK}, -mass consistent|lumped, -start\n"
       "rest|solution, -record TARGET, -output FILE, -format,\n"
       "-pvd FILE, -tolerance, -iterations, -options. Returns a dict\n"
       "of steps, iterations, factorisations, tangents, seconds"},
      {"record", "?COLUMN?", 0, 1, record,
       "a column of the last transient analysis, or the names\n"
       "of its columns (time, ux_N uy_N vx_N vy_N ax_N ay_N for\n"
       "each recorded node, kinetic, strain)"},
  };
}

}  // namespace zdx::driver
