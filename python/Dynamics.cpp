/*
 * Runs a model's mode and time-stepping analyses for Python and hands the results back as NumPy
 * arrays. Both entry points turn loosely typed Python arguments into a settings object and check
 * them before the engine starts. The mode run then copies finished vectors out of the model, while
 * the dynamic run gathers rows through a callback during the run, into a table and optionally a
 * file, and builds a structured array from the table. Bad arguments become value or key errors and
 * engine failures runtime errors, with messages that begin with the command's name.
 */
#include "python/Dynamics.h"

#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/Format.h"
#include "host/history/HistoryError.h"
#include "host/history/ResultTable.h"
#include "host/history/StepTimes.h"
#include "host/history/TimeFunction.h"
#include "host/session/ModelEngine.h"
#include "host/session/ScriptError.h"
#include "python/Values.h"

namespace py = pybind11;

namespace zdx::python {
namespace {

namespace hist = zdx::history;
using session::ModelError;
using zdx::quoted;
using Model = session::ModelEngine;

std::string textOf(py::handle value) { return py::str(value).cast<std::string>(); }

// The match is exact and case-sensitive; any other word is a ValueError rather than a default.
session::MassKind massKind(const std::string& command, const std::string& mass) {
  if (mass == "consistent") return session::MassKind::consistent;
  if (mass == "lumped") return session::MassKind::lumped;
  throw py::value_error(command + ": mass must be consistent or lumped, not " + quoted(mass));
}

// A boundary's name, or node tags.
std::vector<int> nodesOf(const std::string& command, Model& model, py::handle given) {
  if (py::isinstance<py::str>(given)) {
    const std::string name = given.cast<std::string>();
    // The name is looked up among the known boundaries first, so that a misspelt one gives a
    // KeyError worded here.
    for (const auto& known : model.boundaryNames()) {
      if (known == name) return model.boundaryNodeTags(name);
    }
    throw py::key_error(command + ": record: no boundary named " + quoted(name) +
                        " (and it is not a list of node tags)");
  }
  std::vector<int> tags;
  // An array of any shape is flattened and turned into a list, so that the checks below see plain
  // Python numbers instead of array elements.
  const py::object items = py::isinstance<py::array>(given) ? given.attr("ravel")().attr("tolist")()
                                                            : py::reinterpret_borrow<py::object>(given);
  // A single tag is accepted without a list around it. True and False also pass PyIndex_Check and
  // would be read as tags 1 and 0, so they are excluded here and again for each item below.
  if (PyIndex_Check(items.ptr()) && !PyBool_Check(items.ptr())) {
    tags.push_back(items.cast<int>());
  } else {
    for (const auto item : items) {
      if (PyBool_Check(item.ptr()) || !PyIndex_Check(item.ptr())) {
        throw py::value_error(command + ": record: expected an integer node tag but got " + quoted(textOf(item)));
      }
      tags.push_back(item.cast<int>());
    }
  }
  // The coordinates are not used: the lookup is made for its ModelError, which shows an unknown
  // tag before any analysis starts. Order and duplicates in the given list are kept.
  for (const int tag : tags) {
    try {
      model.coordinates(tag);
    } catch (const ModelError& failure) {
      throw py::key_error(command + ": " + failure.what());
    }
  }
  return tags;
}

// A function of time: a number (a constant) or t0, v0, t1, v1, ... (flat or as pairs).
std::function<double(double)> functionOf(const std::string& command, const std::string& what, py::handle given) {
  // None gives an empty std::function, which a caller can test for before calling it.
  if (given.is_none()) return nullptr;
  py::object flat = py::reinterpret_borrow<py::object>(given);
  if (py::isinstance<py::array>(flat))
    flat = flat.attr("ravel")();
  else if (!py::isinstance<py::str>(flat) && PySequence_Check(flat.ptr())) {
    // One level of nesting is opened: [(0, 0), (1, 2)] becomes 0, 0, 1, 2, the same as the flat
    // form. Strings are sequences too, so they are kept whole instead of being split into
    // characters.
    py::list items;
    for (const auto element : py::reinterpret_borrow<py::sequence>(flat)) {
      if (!py::isinstance<py::str>(element) && PySequence_Check(element.ptr())) {
        for (const auto inner : py::reinterpret_borrow<py::sequence>(element)) items.append(inner);
      } else {
        items.append(element);
      }
    }
    flat = items;
  }
  const std::vector<double> values = numbersOf(command + ": " + what, flat);
  for (const double value : values) {
    if (!std::isfinite(value)) throw py::value_error(command + ": " + what + " must be finite numbers");
  }
  try {
    // std::function needs a copyable callable, so the lambda holds a shared pointer: its copies
    // share one TimeFunction, which lives as long as the last of them.
    auto function = std::make_shared<hist::TimeFunction>(hist::TimeFunction::fromList(values, what));
    return [function](double t) { return function->at(t); };
  } catch (const hist::HistoryError& failure) {
    throw py::value_error(command + ": " + failure.what());
  }
}

// Splits a string into words, or takes a sequence's items as words, and expands the parsed
// segments into one flat list of times. The start comes first and each segment adds one time per
// step: segments of 4 and 2 steps give 1 + 4 + 2 = 7 times.
std::vector<double> stepTimes(const std::string& command, py::handle given) {
  std::vector<std::string> words;
  if (py::isinstance<py::str>(given)) {
    const std::string text = given.cast<std::string>();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t first = text.find_first_not_of(" \t\n", at);
      if (first == std::string::npos) break;
      // The last word has no blank after it, so the search returns npos; the minimum cuts that to
      // the text's length and ends the loop.
      const std::size_t end = std::min(text.find_first_of(" \t\n", first), text.size());
      words.push_back(text.substr(first, end - first));
      at = end;
    }
  } else if (PySequence_Check(given.ptr())) {
    words = wordsOf(command + ": times", py::args(py::tuple(py::reinterpret_borrow<py::sequence>(given))));
  } else {
    throw py::value_error(command + ": times must be words such as \"0 0.001 in 100\", but got " +
                          quoted(textOf(py::repr(given))));
  }
  std::vector<double> times;
  try {
    const hist::StepTimes parsed = hist::StepTimes::parse(words);
    times.push_back(parsed.start());
    // Each segment starts where the one before it ended, so its start is not stored again; j
    // therefore runs from 1.
    double from = parsed.start();
    for (const auto& segment : parsed.segments()) {
      for (std::int64_t j = 1; j <= segment.steps; ++j) {
        times.push_back(hist::StepTimes::timeOf(from, segment.end, j, segment.steps));
      }
      from = segment.end;
    }
  } catch (const hist::HistoryError& failure) {
    throw py::value_error(command + ": times: " + failure.what());
  }
  return times;
}

// An engine failure as zdxhost words it ("model modes: ..."): a RuntimeError.
template <class Work>
auto engine(const std::string& command, Work&& work) -> decltype(work()) {
  // Only ModelError is reworded; any other exception passes through unchanged.
  try {
    return work();
  } catch (const ModelError& failure) {
    raise(ErrorKind::runtime, command + ": " + failure.what());
  }
}

}  // namespace

py::tuple modesOf(session::Session& session, py::handle count, const std::string& mass, py::handle pvd,
                  const std::string& options) {
  const std::string command = "model modes";
  if (PyBool_Check(count.ptr()) || !PyIndex_Check(count.ptr())) {
    throw py::value_error(command + ": expected an integer mode count but got " + quoted(textOf(count)));
  }
  const long long wanted = count.cast<long long>();
  Model& model = session.model();
  if (wanted < 1)
    throw py::value_error(command + ": the mode count must be at least 1, not " + std::to_string(wanted));
  // The test above has ruled out negative counts, which this unsigned comparison would otherwise
  // turn into huge ones.
  if (static_cast<unsigned long long>(wanted) > model.unknownCount()) {
    throw py::value_error(command + ": the mode count " + std::to_string(wanted) + " is larger than the " +
                          std::to_string(model.unknownCount()) + " unknowns of the model");
  }
  session::ModeSettings settings;
  settings.count = static_cast<int>(wanted);
  settings.mass = massKind(command, mass);
  settings.options = options;
  // This run has to come before the shapes are read from the model below.
  const std::vector<double> frequencies = engine(
      command, [&] { return model.modes(settings, pvd.is_none() ? std::string() : textOf(pvd)); });
  const auto n = static_cast<py::ssize_t>(model.nodeCount());
  py::array_t<double> f(static_cast<py::ssize_t>(frequencies.size()));
  std::memcpy(f.mutable_data(), frequencies.data(), frequencies.size() * sizeof(double));
  // Indexed by mode, node and component. Each mode's block holds nodeCount × 2 doubles, and the
  // copy below takes its length from the engine's shape, so the two sizes must agree.
  py::array_t<double> shapes({static_cast<py::ssize_t>(frequencies.size()), n, py::ssize_t{2}});
  for (std::size_t k = 0; k < frequencies.size(); ++k) {
    // The engine numbers modes from 1, the array from 0.
    const std::vector<double>& shape = model.modeShapeValues(static_cast<int>(k + 1));
    std::memcpy(shapes.mutable_data(static_cast<py::ssize_t>(k)), shape.data(), shape.size() * sizeof(double));
  }
  return py::make_tuple(f, shapes);
}

py::array dynamicOf(session::Session& session, py::handle times, py::handle load, py::handle impose, double gamma,
                    double beta, py::handle rayleigh, const std::string& mass, py::handle record,
                    py::handle output, py::handle pvd, const std::string& start, double tolerance, int iterations,
                    const std::string& options) {
  const std::string command = "model dynamic";
  Model& model = session.model();
  session::DynamicSettings settings;
  settings.times = stepTimes(command, times);
  // Steps can vanish in rounding: near 1e16 neighbouring doubles are 2 apart, so a step of 1 may
  // give the same time twice. The negated comparison also rejects NaN.
  for (std::size_t j = 1; j < settings.times.size(); ++j) {
    if (!(settings.times[j] > settings.times[j - 1])) {
      throw py::value_error(command + ": times: a time step is not positive (smaller than the times' resolution)");
    }
  }
  settings.loadFactor = functionOf(command, "load", load);
  settings.imposedFactor = functionOf(command, "impose", impose);
  if (!std::isfinite(gamma) || !std::isfinite(beta) || !(beta > 0) || !(gamma > 0)) {
    throw py::value_error(command + ": Newmark's beta and gamma must be positive and finite (beta " +
                          textOf(py::float_(beta)) + ", gamma " + textOf(py::float_(gamma)) + ")");
  }
  settings.gamma = gamma;
  settings.beta = beta;
  // By the range in the message, gamma 0.5 with beta 0.25 is just stable, while gamma 0.6 with
  // beta 0.25 is not, as beta would have to be 0.3. A strict session refuses such a pair;
  // otherwise it warns and the run goes on.
  if (!session::newmarkUnconditionallyStable(gamma, beta)) {
    const std::string problem = "Newmark's gamma " + textOf(py::float_(gamma)) + " beta " +
                                textOf(py::float_(beta)) +
                                (gamma < 0.5 ? " is unstable (gamma < 1/2 lets the motion grow)"
                                             : " is only conditionally stable (beta < gamma/2)") +
                                ": the unconditionally stable range is gamma >= 1/2, beta >= gamma/2";
    if (session.strict()) throw py::value_error(command + ": " + problem + " (strict: not run)");
    session.warn(command + ": " + problem);
  }
  if (!rayleigh.is_none()) {
    const std::vector<double> factors = numbersOf(command + ": rayleigh", rayleigh);
    // NaN is not below 0, so the finiteness tests are needed beside the sign tests.
    if (factors.size() != 2 || !std::isfinite(factors[0]) || !std::isfinite(factors[1]) || factors[0] < 0 ||
        factors[1] < 0) {
      throw py::value_error(command +
                            ": rayleigh takes (alphaM, betaK), finite and not negative (C = alphaM M + "
                            "betaK K), but got " +
                            quoted(textOf(py::repr(rayleigh))));
    }
    settings.alphaM = factors[0];
    settings.betaK = factors[1];
  }
  settings.mass = massKind(command, mass);
  if (!record.is_none()) settings.recordNodes = nodesOf(command, model, record);
  if (start == "solution") {
    if (!model.solved()) {
      throw py::value_error(command + ": start solution: there is no static solution; run solve() first");
    }
    settings.fromSolution = true;
  } else if (start != "rest") {
    throw py::value_error(command + ": start must be rest or solution, not " + quoted(start));
  }
  if (!(tolerance > 0) || !std::isfinite(tolerance)) {
    throw py::value_error(command + ": tolerance must be positive and finite, but got " +
                          textOf(py::float_(tolerance)));
  }
  settings.tolerance = tolerance;
  if (iterations < 1)
    throw py::value_error(command + ": iterations must be at least 1, but got " + std::to_string(iterations));
  settings.maxIterations = iterations;
  settings.petscOptions = options;
  if (model.elementCount() == 0) throw py::value_error(command + ": the model has no elements");

  // One list of columns serves the table, the file and the returned dtype, so the rows the engine
  // delivers must follow its order.
  const std::vector<std::string> columns = session::dynamicColumns(settings.recordNodes);
  hist::ResultTable table(columns);
  table.reserveRows(settings.times.size());
  std::unique_ptr<hist::TableFile> file;
  if (!output.is_none()) {
    const std::string path = textOf(output);
    // The length test keeps the subtraction from wrapping round on short paths. The ending is
    // case-sensitive, and a path that is just ".csv" counts as text.
    const hist::TableFormat format = path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0
                                         ? hist::TableFormat::csv
                                         : hist::TableFormat::text;
    try {
      file = std::make_unique<hist::TableFile>(path, columns, format);
    } catch (const hist::HistoryError& failure) {
      throw py::value_error(command + ": output: " + failure.what());
    }
  }
  std::int64_t rows = 0;
  // The callback captures the table, the file and the counter by reference, so they must outlive
  // the run. The file receives the row's index counted from 0, before the increment.
  settings.onRow = [&](const double* row) {
    table.addRow(row);
    if (file) file->row(rows, row);
    ++rows;
  };
  std::string failure;
  try {
    model.dynamic(settings, pvd.is_none() ? std::string() : textOf(pvd));
  } catch (const ModelError& stopped) {
    // With no row delivered there is nothing to keep, so the error is raised at once. Otherwise
    // the message is held back until the file has been finished.
    if (rows == 0) raise(ErrorKind::runtime, command + ": " + stopped.what());
    failure = command + ": " + stopped.what() + "; " + std::to_string(rows) + " rows kept";
  }
  try {
    if (file) file->finish();
  } catch (const hist::HistoryError& unwritten) {
    // A failure of the run takes precedence over one of the file, which probably matters less to
    // the caller.
    if (failure.empty()) failure = command + ": output: " + unwritten.what();
  }
  // A stopped run raises too, so its rows reach the caller through the output file, if one was
  // asked for, and not as an array.
  if (!failure.empty()) raise(ErrorKind::runtime, failure);
  py::list fields;
  for (const auto& name : columns) fields.append(py::make_tuple(name, "<f8"));
  // The fields are packed 8-byte doubles, so one record has the layout of one table row: 3 columns
  // make 24 bytes. That lets a single block copy fill the array, provided the table keeps its rows
  // contiguous.
  py::array out(py::dtype::from_args(fields),
                std::vector<py::ssize_t>{static_cast<py::ssize_t>(table.rowCount())});
  // An empty table has no row 0 to take an address from.
  if (table.rowCount() > 0) {
    std::memcpy(out.mutable_data(), table.rowAt(0), table.rowCount() * columns.size() * sizeof(double));
  }
  return out;
}

}  // namespace zdx::python
