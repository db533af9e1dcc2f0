/*
 * Turns the Python arguments of one history into the engine's options, runs the plan on a section
 * and gives the table back as a structured numpy array. runHistory drives the rest: optionsOf
 * reads the values through timesIn and imposedIn, a plan is made from them, and the run feeds a
 * list of sinks (the table, a file if asked for, the check for Ctrl-C and the progress display). A
 * failure during the run is held until the progress and the file are finished, then raised in a
 * fixed order. defineHistoryErrors must run first, since a step failure is raised through the
 * exception type it makes.
 */
#include "python/History.h"

#include <pybind11/numpy.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/session/ScriptError.h"
#include "host/history/Columns.h"
#include "host/history/History.h"
#include "host/history/Options.h"
#include "host/history/Progress.h"
#include "host/history/ResultTable.h"
#include "host/history/StepTimes.h"
#include "python/Values.h"

namespace py = pybind11;
namespace hist = zdx::history;

namespace zdx::python {
namespace {

using zdx::quoted;

// How Python spells the history's options: as the keywords of Section.history.
constexpr hist::OptionSpelling pythonSpelling{
    "times",     "deformation",       "resultant",
    "tolerance", "iterations",        "output",
    "format",    "times='0 1 in 10'", "(ABSOLUTE, RELATIVE) or ABSOLUTE"};

// zdxhost's command, which Python's messages begin with as zdxhost's do.
const std::string command = "history run";

// Null until defineHistoryErrors has run. The reference made there is kept here and not released,
// so the type stays valid even if the module's attribute is replaced.
PyObject* notConverged = nullptr;

std::string textOf(py::handle value) { return py::str(value).cast<std::string>(); }

// A Python int as a long long; false when it does not fit, with `whole` then the nearer end of
// the range of long long.
bool wholeOf(py::handle value, long long& whole) {
  // Takes numpy integers and other objects with __index__ as well as int. The call returns a new
  // reference, hence the steal.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  whole = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // -1 is also a proper value, so it means failure only when Python has an error set.
  if (whole == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  // Held at the end of the range, so that a later range check still refuses it: 2**70 becomes
  // LLONG_MAX.
  if (overflow != 0) whole = overflow > 0 ? LLONG_MAX : LLONG_MIN;
  return overflow == 0;
}

// The pairs of deformation= or resultant=: a component (0 to 7, or a column name) and its function.
std::vector<hist::ImposedComponent> imposedIn(py::handle given, hist::Control control) {
  std::vector<hist::ImposedComponent> imposed;
  if (given.is_none()) return imposed;
  const bool resultants = control == hist::Control::resultant;
  if (!py::isinstance<py::dict>(given)) {
    throw py::value_error(command + ": " + std::string(resultants ? "resultant" : "deformation") +
                          " must be a dict of components and their functions of time, but got " +
                          quoted(textOf(py::repr(given))));
  }
  for (const auto item : py::reinterpret_borrow<py::dict>(given)) {
    hist::ImposedComponent each;
    long long index = 0;
    // bool is a subclass of int, so without the first test True would pass as component 1; here it
    // is taken by its text, "True".
    if (!PyBool_Check(item.first.ptr()) && PyIndex_Check(item.first.ptr())) {
      // An int too wide for a long long is out of range all the same.
      wholeOf(item.first, index);
      // The name keeps the digits as given, so a message can show 2**70 although the index was cut
      // to LLONG_MAX.
      each.index = index;
      each.name = textOf(py::int_(py::reinterpret_borrow<py::object>(item.first)));
    } else {
      each.name = textOf(item.first);
    }
    const std::string what = hist::functionName(each, control);
    // Pairs as an (n, 2) array are the same list as "t0 v0 t1 v1 ...".
    py::object function = py::reinterpret_borrow<py::object>(item.second);
    if (py::isinstance<py::array>(function) && py::reinterpret_borrow<py::array>(function).ndim() == 2) {
      // Row by row: [[0, 0], [1, 5]] becomes 0 0 1 5.
      function = function.attr("ravel")();
    } else if (!py::isinstance<py::array>(function) && !py::isinstance<py::str>(function) &&
               PySequence_Check(function.ptr())) {
      // Pairs as a list of (t, v): flattened one level.
      py::list flat;
      // The flat copy replaces the argument only if an element was itself a sequence: [(0, 0), (1,
      // 5)] becomes 0 0 1 5, while [0, 0, 1, 5] goes on as it was given.
      bool nested = false;
      for (const auto element : py::reinterpret_borrow<py::sequence>(function)) {
        // A str is a sequence too; unless it is kept whole here, it would be split into
        // characters.
        if (!py::isinstance<py::str>(element) && PySequence_Check(element.ptr())) {
          nested = true;
          for (const auto inner : py::reinterpret_borrow<py::sequence>(element)) flat.append(inner);
        } else {
          flat.append(element);
        }
      }
      if (nested) function = flat;
    }
    each.function = numbersOf(command + ": " + what, function);
    imposed.push_back(std::move(each));
  }
  return imposed;
}

// The step times: a str of words ("0 1 in 10"), or a sequence of numbers and words.
std::vector<hist::StepTimes::Entry> timesIn(py::handle given) {
  using Entry = hist::StepTimes::Entry;
  std::vector<Entry> entries;
  if (py::isinstance<py::str>(given)) {
    const std::string text = given.cast<std::string>();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t start = text.find_first_not_of(" \t\n", at);
      if (start == std::string::npos) break;
      // After the last word find_first_of gives npos, which min cuts to the length of the text. In
      // "0 1 in 10" the last word starts at 7 and ends at 9.
      const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
      entries.push_back(Entry::ofWord(text.substr(start, end - start)));
      at = end;
    }
    return entries;
  }
  if (!PySequence_Check(given.ptr())) {
    throw py::value_error(command + ": times must be words such as \"0 1 in 10\", but got " +
                          quoted(textOf(py::repr(given))));
  }
  for (const auto item : py::reinterpret_borrow<py::sequence>(given)) {
    long long whole = 0;
    if (PyUnicode_Check(item.ptr())) {
      entries.push_back(Entry::ofWord(item.cast<std::string>()));
    } else if (!PyBool_Check(item.ptr()) && PyIndex_Check(item.ptr())) {
      // An int too wide for a long long is read as the decimal number it is.
      entries.push_back(wholeOf(item, whole)
                            ? Entry::ofWhole(whole)
                            : Entry::ofWord(textOf(py::int_(py::reinterpret_borrow<py::object>(item)))));
    } else {
      // A bool, a nested sequence or something that is not a number gives an empty list, so these
      // share the refusal below with input that does not come to exactly one number.
      const std::vector<double> number = PyBool_Check(item.ptr()) || PySequence_Check(item.ptr()) ||
                                                 PyNumber_Check(item.ptr()) == 0
                                             ? std::vector<double>{}
                                             : numbersOf(command + ": times", item);
      if (number.size() != 1) {
        throw py::value_error(command + ": times: expected a number or a word but got " +
                              quoted(textOf(py::repr(item))));
      }
      entries.push_back(Entry::ofReal(number[0]));
    }
  }
  return entries;
}

// The options of one history, read from Python's values without passing through words.
hist::HistoryOptions optionsOf(const HistoryRequest& request) {
  // An argument that is None leaves its field as HistoryOptions sets it; planOf and formatOf judge
  // the result later.
  hist::HistoryOptions read;
  if (!request.times.is_none()) read.times = timesIn(request.times);
  read.deformation = imposedIn(request.deformation, hist::Control::deformation);
  read.resultant = imposedIn(request.resultant, hist::Control::resultant);
  if (!request.tolerance.is_none()) {
    read.tolerance = numbersOf(command + ": tolerance", request.tolerance);
    read.toleranceGiven = textOf(py::repr(request.tolerance));
  }
  if (!request.iterations.is_none()) {
    const py::handle given = request.iterations;
    // Floats are refused even when whole, and so is True, which would otherwise count as 1.
    if (PyBool_Check(given.ptr()) || !PyIndex_Check(given.ptr())) {
      throw py::value_error(command + ": expected an integer count of iterations but got " +
                            quoted(textOf(given)));
    }
    long long count = 0;
    // An int too wide for a long long is out of range all the same.
    wholeOf(given, count);
    read.iterations = count;
    // The text keeps the digits as given, since the count may have been cut to the range of long
    // long.
    read.iterationsGiven = textOf(py::int_(py::reinterpret_borrow<py::object>(given)));
  }
  if (!request.output.is_none()) read.output = textOf(request.output);
  if (!request.format.is_none()) read.format = textOf(request.format);
  return read;
}

std::string scaled(std::int64_t rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

// Little-endian doubles with no padding, so a record is 8 bytes times the number of columns. The
// block copy in structured() depends on this layout.
py::dtype tableType() {
  py::list fields;
  for (const auto name : hist::columnNames) fields.append(py::make_tuple(std::string(name), "<f8"));
  return py::dtype::from_args(fields);
}

py::array structured(const hist::ResultTable& table) {
  const auto rows = static_cast<py::ssize_t>(table.rowCount());
  py::array out(tableType(), std::vector<py::ssize_t>{rows});
  // With no rows there is no row 0 to point at; the result is then an empty array that still has
  // its fields.
  if (rows > 0) {
    // One copy for the whole table: the rows must lie one after another in memory, with as many
    // columns as tableType has fields.
    std::memcpy(out.mutable_data(), table.rowAt(0),
                static_cast<std::size_t>(rows) * table.columns().size() * sizeof(double));
  }
  return out;
}

// Lets Ctrl-C stop a long history between steps.
class Interrupts : public hist::RowSink {
 public:
  void row(std::int64_t index, const double*) override {
    // Looks at rows 0, 4096, 8192 and so on, which keeps the cost per step small. The exception
    // passes through the engine's run to the handler in runHistory.
    if ((index & 4095) == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
};

}  // namespace

void defineHistoryErrors(py::module_& module) {
  notConverged = PyErr_NewExceptionWithDoc(
      "plenarix.NotConverged",
      "A history step that did not reach equilibrium. Attributes: table (the rows kept), step,\n"
      "time, residual, iterations.",
      PyExc_RuntimeError, nullptr);
  if (notConverged == nullptr) throw py::error_already_set();
  // The borrow adds a reference for the module beside the one kept in notConverged.
  module.attr("NotConverged") = py::reinterpret_borrow<py::object>(notConverged);
}

// Made from the same names as the fields of tableType, so they serve to index the array that
// runHistory returns.
py::list historyColumns() {
  py::list out;
  for (const auto name : hist::columnNames) out.append(std::string(name));
  return out;
}

py::object runHistory(Section& section, const HistoryRequest& request) {
  // Messages name the history only when it was given a name, as zdxhost's name every history.
  if (request.name && request.name->empty()) throw py::value_error(command + ": the history's name is empty");
  const std::string named = request.name ? *request.name + ": " : "";
  const hist::HistoryOptions read = optionsOf(request);
  // Optional so that the plan can be made inside the try and still live after it.
  std::optional<hist::HistoryPlan> made;
  hist::TableFormat format = hist::TableFormat::text;
  try {
    made.emplace(hist::planOf(read, pythonSpelling));
    format = hist::formatOf(read, pythonSpelling);
  } catch (const hist::HistoryError& failure) {
    throw py::value_error(command + ": " + failure.what());
  }
  hist::HistoryPlan& plan = *made;
  if (!request.angle.is_none()) {
    // Stays NaN if the value cannot be read or is not a single number, so these cases and an
    // infinite angle end in the one message below, which quotes what was given.
    double degrees = std::nan("");
    try {
      const std::vector<double> given = numbersOf(command + ": angle", request.angle);
      if (given.size() == 1) degrees = given[0];
    } catch (const py::error_already_set&) {
    } catch (const py::value_error&) {
    }
    if (!std::isfinite(degrees)) {
      throw py::value_error(command + ": the fibre angle must be a finite number of degrees, not " +
                            quoted(textOf(request.angle)));
    }
    plan.angle = degrees;
  }
  const std::string output = read.output.value_or("");

  // Everything that can be refused is refused before the first step.
  hist::ResultTable table;
  // Room for one row more than there are steps: 10 steps reserve 11.
  table.reserveRows(static_cast<std::size_t>(plan.times().stepCount()) + 1);
  std::unique_ptr<hist::TableFile> file;
  if (!request.output.is_none()) {
    try {
      file = std::make_unique<hist::TableFile>(output, table.columns(), format);
    } catch (const hist::HistoryError& failure) {
      throw py::value_error(command + ": output: " + failure.what());
    }
  }
  hist::SinkList sinks;
  sinks.add(table);
  if (file) sinks.add(*file);
  Interrupts interrupts;
  sinks.add(interrupts);
  // A null stream when standard error is not a terminal.
  hist::Progress progress(isatty(STDERR_FILENO) == 1 ? stderr : nullptr,
                          request.name ? "history " + *request.name : "history", plan.times().stepCount());
  sinks.add(progress);

  // What ends the run early, raised once the rows that are complete are in place.
  std::string failure;
  std::optional<hist::StepFailure> stopped;
  std::optional<py::error_already_set> interrupted;
  try {
    hist::run(section, plan, sinks);
  } catch (const hist::StepFailure& notReached) {
    failure = command + ": " + named + notReached.what() + "; " +
              scaled(static_cast<std::int64_t>(table.rowCount())) + " kept";
    // Copied, because the caught exception ends with this handler and its step, time and residual
    // are needed below.
    stopped.emplace(notReached);
  } catch (const hist::HistoryError& refused) {
    // With no row yet the refusal is a ValueError raised at once; after that it is a runtime
    // failure that tells how many rows were kept.
    if (table.rowCount() == 0) throw py::value_error(command + ": " + named + refused.what());
    failure = command + ": " + named + refused.what() + "; " +
              scaled(static_cast<std::int64_t>(table.rowCount())) + " kept";
  } catch (py::error_already_set& pending) {
    // Held rather than rethrown, so that the file is finished with its rows before Python sees the
    // interrupt.
    interrupted.emplace(std::move(pending));
  } catch (const std::bad_alloc&) {
    failure = command + ": " + named + "out of memory";
  }
  progress.finish();
  std::string fileFailure;
  if (file) {
    // Runs after a failed run too. Its own failure is only noted, so it cannot hide the reason the
    // run ended.
    try {
      file->finish();
    } catch (const hist::HistoryError& unwritten) {
      fileFailure = command + ": output: " + unwritten.what();
    }
  }
  // The order of priority: an interrupt, a step that did not converge, another failure of the run,
  // then a failure of the file.
  if (interrupted) throw std::move(*interrupted);
  if (stopped) {
    // Calling the type makes the exception object, which is needed before the attributes can be
    // set on it. PyErr_SetObject then makes it Python's current error, and error_already_set picks
    // that up.
    py::object error = py::reinterpret_borrow<py::object>(notConverged)(failure);
    error.attr("table") = structured(table);
    error.attr("step") = stopped->step;
    error.attr("time") = stopped->time;
    error.attr("residual") = stopped->residual;
    error.attr("iterations") = stopped->iterations;
    PyErr_SetObject(notConverged, error.ptr());
    throw py::error_already_set();
  }
  if (!failure.empty()) raise(ErrorKind::runtime, failure);
  if (!fileFailure.empty()) throw std::runtime_error(fileFailure);
  return structured(table);
}

}  // namespace zdx::python
