#include "python/History.h"

#include <pybind11/numpy.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/CommandWords.h"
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

const std::string command = "history run";

PyObject* notConverged = nullptr;

std::string textOf(py::handle value) { return py::str(value).cast<std::string>(); }

std::string names(bool resultants) {
  std::string text;
  for (int i = 0; i < hist::componentCount; ++i) {
    text += ' ';
    text += resultants ? hist::resultantName(i) : hist::deformationName(i);
  }
  return text;
}

// The component a key names under deformation= (resultants false) or resultant=: 0 to 7, or the
// column name of that kind, with zdxhost's messages, the keyword named as Python spells it.
int componentOf(py::handle key, bool resultants) {
  const std::string option = resultants ? "resultant" : "deformation";
  if (!PyBool_Check(key.ptr()) && PyIndex_Check(key.ptr())) {
    const long long index = py::int_(py::reinterpret_borrow<py::object>(key)).cast<long long>();
    if (index < 0 || index >= hist::componentCount) {
      throw py::value_error(command + ": " + option + ": component " + std::to_string(index) +
                            " is not one of 0 to 7");
    }
    return static_cast<int>(index);
  }
  const std::string word = textOf(key);
  for (int i = 0; i < hist::componentCount; ++i) {
    if (word == (resultants ? hist::resultantName(i) : hist::deformationName(i))) return i;
    if (word == (resultants ? hist::deformationName(i) : hist::resultantName(i))) {
      throw py::value_error(command + ": " + option + ": " + quoted(word) + " names a " +
                            (resultants ? "deformation" : "resultant") + ": give it under " +
                            (resultants ? "deformation=" : "resultant=") + ", or write " +
                            std::string(resultants ? hist::resultantName(i) : hist::deformationName(i)) +
                            " here");
    }
  }
  throw py::value_error(command + ": " + option + ": unknown component " + quoted(word) +
                        ": must be 0 to 7 or one of" + names(resultants));
}

void imposeAll(hist::HistoryPlan& plan, py::handle given, hist::Control control) {
  if (given.is_none()) return;
  const bool resultants = control == hist::Control::resultant;
  if (!py::isinstance<py::dict>(given)) {
    throw py::value_error(command + ": " + std::string(resultants ? "resultant" : "deformation") +
                          " must be a dict of components and their functions of time, but got " +
                          quoted(textOf(py::repr(given))));
  }
  for (const auto item : py::reinterpret_borrow<py::dict>(given)) {
    const int component = componentOf(item.first, resultants);
    const std::string name(resultants ? hist::resultantName(component) : hist::deformationName(component));
    const std::string what = "the function of " + name;
    // Pairs as an (n, 2) array are the same list as "t0 v0 t1 v1 ...".
    py::object function = py::reinterpret_borrow<py::object>(item.second);
    if (py::isinstance<py::array>(function) && py::reinterpret_borrow<py::array>(function).ndim() == 2) {
      function = function.attr("ravel")();
    } else if (!py::isinstance<py::array>(function) && !py::isinstance<py::str>(function) &&
               PySequence_Check(function.ptr())) {
      // Pairs as a list of (t, v): flattened one level.
      py::list flat;
      bool nested = false;
      for (const auto element : py::reinterpret_borrow<py::sequence>(function)) {
        if (!py::isinstance<py::str>(element) && PySequence_Check(element.ptr())) {
          nested = true;
          for (const auto inner : py::reinterpret_borrow<py::sequence>(element)) flat.append(inner);
        } else {
          flat.append(element);
        }
      }
      if (nested) function = flat;
    }
    const std::vector<double> values = numbersOf(command + ": " + what, function);
    try {
      plan.impose(component, control, hist::TimeFunction::fromList(values, what));
    } catch (const hist::HistoryError& failure) {
      throw py::value_error(command + ": " + failure.what());
    }
  }
}

std::vector<std::string> timeWords(py::handle given) {
  if (given.is_none()) {
    throw py::value_error(command + ": times is required, e.g. times='0 1 in 10'");
  }
  std::vector<std::string> words;
  if (py::isinstance<py::str>(given)) {
    const std::string text = given.cast<std::string>();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t start = text.find_first_not_of(" \t\n", at);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
      words.push_back(text.substr(start, end - start));
      at = end;
    }
    return words;
  }
  if (!PySequence_Check(given.ptr())) {
    throw py::value_error(command + ": times must be words such as \"0 1 in 10\", but got " +
                          quoted(textOf(py::repr(given))));
  }
  return wordsOf(command + ": times", py::args(py::tuple(py::reinterpret_borrow<py::sequence>(given))));
}

std::string scaled(std::int64_t rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

py::dtype tableType() {
  py::list fields;
  for (const auto name : hist::columnNames) fields.append(py::make_tuple(std::string(name), "<f8"));
  return py::dtype::from_args(fields);
}

py::array structured(const hist::ResultTable& table) {
  const auto rows = static_cast<py::ssize_t>(table.rowCount());
  py::array out(tableType(), std::vector<py::ssize_t>{rows});
  if (rows > 0) {
    std::memcpy(out.mutable_data(), table.rowAt(0),
                static_cast<std::size_t>(rows) * table.columns().size() * sizeof(double));
  }
  return out;
}

// Lets Ctrl-C stop a long history between steps.
class Interrupts : public hist::RowSink {
 public:
  void row(std::int64_t index, const double*) override {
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
  module.attr("NotConverged") = py::reinterpret_borrow<py::object>(notConverged);
}

py::list historyColumns() {
  py::list out;
  for (const auto name : hist::columnNames) out.append(std::string(name));
  return out;
}

py::object runHistory(Section& section, const HistoryRequest& request) {
  // Messages name the history only when it was given a name, as zdxhost's name every history.
  if (request.name && request.name->empty()) throw py::value_error(command + ": the history's name is empty");
  const std::string named = request.name ? *request.name + ": " : "";
  std::optional<hist::HistoryPlan> made;
  try {
    made.emplace(hist::StepTimes::parse(timeWords(request.times)));
  } catch (const hist::HistoryError& failure) {
    throw py::value_error(command + ": times: " + failure.what());
  }
  hist::HistoryPlan& plan = *made;
  imposeAll(plan, request.deformation, hist::Control::deformation);
  imposeAll(plan, request.resultant, hist::Control::resultant);

  if (!request.tolerance.is_none()) {
    std::vector<double> given = numbersOf(command + ": tolerance", request.tolerance);
    if (given.empty() || given.size() > 2) {
      throw py::value_error(command + ": tolerance takes (ABSOLUTE, RELATIVE) or ABSOLUTE, but got " +
                            quoted(textOf(py::repr(request.tolerance))));
    }
    plan.tolerance.absolute = given[0];
    if (given.size() == 2) plan.tolerance.relative = given[1];
    const std::string problem = hist::toleranceProblem("tolerance", plan.tolerance.absolute, plan.tolerance.relative,
                                                       textOf(py::repr(request.tolerance)));
    if (!problem.empty()) throw py::value_error(command + ": " + problem);
  }
  if (!request.iterations.is_none()) {
    const py::handle given = request.iterations;
    if (PyBool_Check(given.ptr()) || !PyIndex_Check(given.ptr())) {
      throw py::value_error(command + ": expected an integer count of iterations but got " +
                            quoted(textOf(given)));
    }
    const long long count = py::int_(py::reinterpret_borrow<py::object>(given)).cast<long long>();
    const std::string problem = hist::iterationsProblem("iterations", count, textOf(given));
    if (!problem.empty()) throw py::value_error(command + ": " + problem);
    plan.maxIterations = static_cast<int>(count);
  }
  const std::string output = request.output.is_none() ? "" : textOf(request.output);
  hist::TableFormat format = hist::TableFormat::text;
  if (!request.format.is_none()) {
    const std::string text = textOf(request.format);
    if (text == "csv") {
      format = hist::TableFormat::csv;
    } else if (text != "text") {
      throw py::value_error(command + ": format must be 'text' or 'csv', but got " + quoted(text));
    }
  } else if (output.size() > 4 && output.compare(output.size() - 4, 4, ".csv") == 0) {
    format = hist::TableFormat::csv;
  }

  // Everything that can be refused is refused before the first step.
  hist::ResultTable table;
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
  hist::Progress progress(isatty(STDERR_FILENO) == 1 ? stderr : nullptr,
                          request.name ? "history " + *request.name : "history",
                          plan.times().stepCount());
  sinks.add(progress);

  // What ends the run early, raised once the rows that are complete are in place.
  std::string failure;
  std::optional<hist::StepFailure> stopped;
  std::optional<py::error_already_set> interrupted;
  try {
    hist::run(section, plan, sinks);
  } catch (const hist::StepFailure& notReached) {
    failure = command + ": " + named + notReached.what() + "; " + scaled(static_cast<std::int64_t>(table.rowCount())) +
              " kept";
    stopped.emplace(notReached);
  } catch (const hist::HistoryError& refused) {
    if (table.rowCount() == 0) throw py::value_error(command + ": " + named + refused.what());
    failure = command + ": " + named + refused.what() + "; " +
              scaled(static_cast<std::int64_t>(table.rowCount())) + " kept";
  } catch (py::error_already_set& pending) {
    interrupted.emplace(std::move(pending));
  } catch (const std::bad_alloc&) {
    failure = command + ": " + named + "out of memory";
  }
  progress.finish();
  std::string fileFailure;
  if (file) {
    try {
      file->finish();
    } catch (const hist::HistoryError& unwritten) {
      fileFailure = command + ": output: " + unwritten.what();
    }
  }
  if (interrupted) throw std::move(*interrupted);
  if (stopped) {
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
