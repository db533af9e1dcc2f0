// The Python module `plenarix`: a second front end to the host stand-in, beside zdxhost. It opens
// plug-ins through the same registry and search path, keeps sections under their tags as zdxhost
// does, and answers with numpy arrays that are copies of the plug-in's results. A failure is a
// Python exception carrying zdxhost's message for the same request: ValueError for a bad value,
// KeyError for an unknown tag, RuntimeError for a plug-in that fails, MemoryError when memory runs
// out.
#include <csignal>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/session/PluginRegistry.h"
#include "host/session/ScriptError.h"
#include "host/session/Sections.h"
#include "host/session/Session.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "python/Batch.h"
#include "python/History.h"
#include "python/Host.h"
#include "python/Location.h"
#include "python/Model.h"
#include "python/Signatures.h"
#include "python/Values.h"

#ifndef ZDX_VERSION
#error "ZDX_VERSION (the module's version) must be defined by the build"
#endif

namespace py = pybind11;

namespace zdx::python {

namespace {

using session::ScriptError;

// host() locks this on demand. It does not keep the host alive: the module's capsule and the
// section handles do, so once the last of them is gone the lock fails instead of giving a dead
// host.
std::weak_ptr<Host> current;
// Null until the module is initialised, which sets it before the Host is made, because the host's
// notices are issued in this category.
PyObject* plenarixWarning = nullptr;

// The options keep only the address of `log`, so the stream must outlive the session made with
// them.
session::SessionOptions optionsWith(std::ostream& log) {
  session::SessionOptions options;
  options.analysisLibrary = analysisLibrary();
  options.separatePluginLog = true;
  options.pluginLog = &log;
  return options;
}

}  // namespace

PyObject* warningCategory() { return plenarixWarning; }

// Emptying the sink releases the Python callable held until now, so an earlier target is not kept
// alive by the log.
void PluginLog::toStandardError() {
  target = Target::standardError;
  sink = py::object();
}
void PluginLog::toNowhere() {
  target = Target::nowhere;
  sink = py::object();
}
// sync() calls `given` with one str for each flush that has text to deliver.
void PluginLog::toPython(py::object given) {
  target = Target::python;
  sink = std::move(given);
}
PluginLog::~PluginLog() = default;

// Characters gather in `pending` until a flush. An end-of-file argument adds nothing, and not_eof
// turns it into another value so that the stream does not take the call for a failure.
PluginLog::int_type PluginLog::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) pending.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

// Takes the whole run and reports its full length, so the stream sees no short write. A line
// written in several pieces reaches the target as one text at the next flush.
std::streamsize PluginLog::xsputn(const char* text, std::streamsize count) {
  pending.append(text, static_cast<std::size_t>(count));
  return count;
}

// Called from inside a plug-in's own code (its binding, its section command): nothing may be
// thrown through it, so a failing Python sink is reported as unraisable.
int PluginLog::sync() {
  // Emptied before delivery: text on which the sink fails is not sent again at the next flush, and
  // anything written while the sink runs starts a new batch.
  std::string text;
  text.swap(pending);
  // A flush with nothing gathered does not call the sink with an empty str.
  if (text.empty()) return 0;
  switch (target) {
    case Target::standardError:
      std::cerr << text << std::flush;
      break;
    case Target::nowhere:
      break;
    case Target::python:
      try {
        sink(text);
      } catch (py::error_already_set& failure) {
        failure.discard_as_unraisable("plenarix: the plug-in log");
      }
      break;
  }
  // Zero even after a failed sink: that text is dropped, but the stream is not marked as broken,
  // so later output still gets through.
  return 0;
}

// One session per process: the plug-ins it opens are bound once, on first use, and stay loaded
// until the module goes (or the last handle after it). Its notes and warnings are Python warnings.
Host::Host() : session(pluginSearchPath(), optionsWith(log)) {
  // The callback holds `this`, so a Host must stay at one address while it is installed, and the
  // destructor takes it out again.
  session.setNotices([this](const std::string& line) {
    // "warning: abc" is passed on as "abc". Searching backwards from position 0 tests the start of
    // the line only, and a line without the prefix goes on whole.
    const std::string prefix = "warning: ";
    const std::string text = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
    // The result is negative when a filter turns the warning into an exception. The
    // default-constructed error_already_set takes that exception out of the interpreter. It is
    // kept, not thrown, because this callback runs inside the session's own work; raiseWarning()
    // throws it once the session has returned.
    if (PyErr_WarnEx(plenarixWarning, text.c_str(), 1) < 0 && !warningRaised) {
      warningRaised.emplace();
    }
  });
}

// Nothing written while the session closes reaches Python, which is ending too.
Host::~Host() {
  // The callback refers to this host, so it is dropped before the members are destroyed.
  session.setNotices(nullptr);
  logBuffer.toNowhere();
}

// To be called after session work that may have given a notice; it does nothing when no warning
// became an exception.
void Host::raiseWarning() {
  if (!warningRaised) return;
  // Moved out and the member reset before the throw, so the exception is raised once and does not
  // come back from a later, unrelated call.
  py::error_already_set raised = std::move(*warningRaised);
  warningRaised.reset();
  throw raised;
}

// The returned pointer keeps the host alive for as long as the caller holds it, even if the module
// goes meanwhile.
std::shared_ptr<Host> host() {
  auto found = current.lock();
  if (!found) throw std::runtime_error("plenarix: the host is closed (the interpreter is shutting down)");
  return found;
}

namespace {

// Runs `work`; a ScriptError from it becomes the Python exception `kind` with the same message.
template <class Work>
auto as(ErrorKind kind, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const ScriptError& failure) {
    // raise() throws for each kind, so no value is needed after it.
    raise(kind, failure.what());
  }
}

// The section under `tag`, or KeyError with zdxhost's message.
Section& found(Host& h, const std::string& command, int tag) {
  // The written return type matters: a deduced one would drop the reference and give a value
  // instead of the session's own section.
  return as(ErrorKind::key, [&]() -> Section& { return h.sections().find(command, tag); });
}

// Refuses, with zdxhost's message, to evaluate a section whose trial deformation is not full.
Section& evaluable(Host& h, const std::string& command, int tag) {
  // The tag is looked up first, so an unknown tag is a KeyError before the deformation is
  // considered.
  Section& section = found(h, command, tag);
  as(ErrorKind::value, [&] { session::Sections::requireFullDeformation(command, tag, section); });
  return section;
}

py::array_t<double> arrayOf(const std::vector<double>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
  return out;
}

// The values are copied as one block into numpy's default row-major layout, so the table must hold
// them row by row: in an 8 by 8 table, row 1 column 2 is values[10].
py::array_t<double> arrayOf(const session::Table& table) {
  py::array_t<double> out({static_cast<py::ssize_t>(table.rows), static_cast<py::ssize_t>(table.cols)});
  if (!table.values.empty()) {
    std::memcpy(out.mutable_data(), table.values.data(), table.values.size() * sizeof(double));
  }
  return out;
}

// A handle on a section of the session: its tag. The section lives in the session until it is
// removed (remove(), plenarix.remove(tag), or the end of a `with` block), as in zdxhost.
class SectionHandle {
 public:
  // Only the tag is stored, and the methods look it up again at each call. A handle whose section
  // was removed therefore gives KeyError, and one whose tag was since given to a new section works
  // on the new one.
  SectionHandle(std::shared_ptr<Host> owner, int sectionTag) : h(std::move(owner)), tag(sectionTag) {}

  int getTag() const { return tag; }

  void trial(py::handle values) {
    const std::string command = "sec trial";
    // Looked up before the values are read, so an unknown tag is a KeyError even when the values
    // are bad too.
    found(*h, command, tag);
    const std::vector<double> numbers = numbersOf(command, values);
    as(ErrorKind::runtime, [&] {
      // Through the sections' work vector, as `sec trial` does.
      Vector& held = h->sections().trialValues();
      const int count = static_cast<int>(numbers.size());
      // The shared vector is replaced only when the length differs: a second trial of 8 values
      // reuses the storage of the first.
      if (held.size != count) {
        held = Vector(count);
        // A size that still differs after the replacement means there is no storage for the
        // values, so the copy loop below must not run.
        if (held.size != count) {
          throw session::ScriptError(command + ": no memory for " + std::to_string(count) + " values");
        }
      }
      for (int i = 0; i < count; ++i) held.data[i] = numbers[static_cast<std::size_t>(i)];
      h->sections().setTrialDeformation(command, tag, held);
    });
  }

  py::array_t<double> deformation() {
    const std::string command = "sec deformation";
    // Unlike resultant(), this does not ask for a full deformation, so a shorter trial can be read
    // back.
    found(*h, command, tag);
    return arrayOf(as(ErrorKind::runtime, [&] {
      return session::Sections::valuesOf(command, tag, h->sections().deformation(command, tag));
    }));
  }

  // The query is a template argument, fixed for each instance; `name` only builds the command for
  // the messages, so table<&Sections::tangent>("tangent") speaks as "sec tangent".
  template <const Matrix& (session::Sections::*query)(const std::string&, int)>
  py::array_t<double> table(const char* name) {
    const std::string command = std::string("sec ") + name;
    evaluable(*h, command, tag);
    return arrayOf(
        as(ErrorKind::runtime, [&] { return session::Sections::tableOf((h->sections().*query)(command, tag)); }));
  }

  // As `sec flexibility`: the first flexibility of the run that is not the inverse of the
  // tangent is a PlenarixWarning.
  py::array_t<double> flexibility() {
    const std::string command = "sec flexibility";
    evaluable(*h, command, tag);
    py::array_t<double> out = arrayOf(
        as(ErrorKind::runtime, [&] { return h->session.flexibility(command, tag); }));
    // The notice comes during the session call above. If a filter made it an exception, it is
    // thrown here and the finished array is dropped.
    h->raiseWarning();
    return out;
  }

  py::array_t<double> resultant() {
    const std::string command = "sec resultant";
    evaluable(*h, command, tag);
    return arrayOf(as(ErrorKind::runtime, [&] {
      return session::Sections::valuesOf(command, tag, h->sections().resultant(command, tag));
    }));
  }

  double density() {
    const std::string command = "sec density";
    found(*h, command, tag);
    return h->sections().areaDensity(command, tag);
  }

  std::string describe() {
    const std::string command = "sec describe";
    found(*h, command, tag);
    return as(ErrorKind::runtime, [&] { return h->sections().describe(command, tag); });
  }

  // Built like table(), but without the check for a full deformation, so a state can be reverted
  // whatever the length of its trial.
  template <void (session::Sections::*change)(const std::string&, int)>
  void act(const char* name) {
    const std::string command = std::string("sec ") + name;
    found(*h, command, tag);
    as(ErrorKind::runtime, [&] { (h->sections().*change)(command, tag); });
  }

  void remove() {
    const std::string command = "sec remove";
    // A second remove() through the same handle fails here with KeyError, because the tag is
    // already gone.
    found(*h, command, tag);
    as(ErrorKind::runtime, [&] { h->session.removeSection(command, tag); });
  }

  py::object history(py::object times, py::object deformation, py::object resultant, py::object tolerance,
                     py::object iterations, py::object output, py::object format,
                     const std::optional<std::string>& name, py::object angle) {
    // No full trial deformation is asked for here. Apart from `name`, the arguments go on as the
    // Python objects given, and reading them is left to runHistory().
    Section& section = found(*h, "history run", tag);
    HistoryRequest request{
        std::move(times),      std::move(deformation), std::move(resultant), std::move(tolerance),
        std::move(iterations), std::move(output),      std::move(format),    name,
        std::move(angle)};
    return runHistory(section, request);
  }

  py::object evaluate(py::handle given, bool withTangents) {
    const std::string command = "evaluate";
    Section& section = found(*h, command, tag);
    // The shapes follow the section's own component count: with 8 components and 100 rows, the
    // resultants are (100, 8) and the tangents (100, 8, 8).
    const int order = section.getComponentCount();
    // Must stay in scope until evaluateRows() returns, because `in` points into its memory. An
    // array that is already float64 is the caller's own, not a copy.
    const py::array deformations = rowsOf(command, given, order);
    const py::ssize_t rows = deformations.shape(0);
    py::array_t<double> resultants({rows, static_cast<py::ssize_t>(order)});
    py::array_t<double> tangents;
    if (withTangents) {
      tangents = py::array_t<double>({rows, static_cast<py::ssize_t>(order), static_cast<py::ssize_t>(order)});
    }
    StridedRows in;
    in.base = static_cast<const char*>(deformations.data());
    // Strides are in bytes, so slices and transposed views are read in place. A C-ordered (N, 8)
    // array has 64 and 8; the transpose of a C-ordered (8, N) array has 8 and 8 * N.
    in.rowStride = deformations.strides(0);
    in.columnStride = deformations.strides(1);
    in.rows = rows;
    Pause pause;
    // Runs the Python signal handlers that are due. What they raise is not a ScriptError, so it
    // passes through as() unchanged, and Ctrl-C reaches the caller as KeyboardInterrupt by
    // default.
    pause.call = [](void*) {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
    as(ErrorKind::runtime, [&] {
      // A null tangent pointer tells the evaluation that only resultants are wanted; `tangents`
      // was then never given its shape.
      evaluateRows(command, tag, section, in, resultants.mutable_data(),
                   withTangents ? tangents.mutable_data() : nullptr, pause);
    });
    if (withTangents) return py::make_tuple(resultants, tangents);
    return py::object(std::move(resultants));
  }

 private:
  std::shared_ptr<Host> h;
  int tag;
};

SectionHandle createSection(const std::string& type, py::args given) {
  const std::string command = "section";
  auto h = host();
  // Read before the flag below is set: a value that is neither number nor word raises ValueError
  // while the plug-in log can still be chosen.
  std::vector<std::string> words = wordsOf(command, given);
  int tag = 0;
  // Set before the attempt, because a creation that fails may already have bound the plug-in. From
  // here on _set_plugin_log refuses.
  h->pluginsTouched = true;
  try {
    tag = h->session.createSection(command, type, std::move(words));
  } catch (const ScriptError& failure) {
    // The same attempt may have left a warning turned exception. The failure takes precedence, and
    // a warning left in place would surface from a later call.
    h->warningRaised.reset();
    // Bad words and taken tags are the caller's values; anything else is the plug-in's failure.
    const std::string message = failure.what();
    // Two of these tests look for fragments of the session's messages, so rewording those messages
    // would turn a ValueError into a RuntimeError.
    const bool badValue = !session::isPluginType(type) ||
                          message.find(" made no section from ") != std::string::npos ||
                          message.find(" already exists") != std::string::npos;
    raise(badValue ? ErrorKind::value : ErrorKind::runtime, message);
  }
  if (h->warningRaised) {
    // A warning made an error (warnings.simplefilter("error", PlenarixWarning)): no section is
    // made, as with zdxhost --strict.
    h->session.removeSection(command, tag);
    h->raiseWarning();
  }
  return SectionHandle(std::move(h), tag);
}

SectionHandle existing(int tag) {
  auto h = host();
  // Looked up only for its KeyError; the handle stores the tag, not the section.
  found(*h, "sec", tag);
  return SectionHandle(std::move(h), tag);
}

}  // namespace
}  // namespace zdx::python

PYBIND11_MODULE(_plenarix, m) {
  using namespace zdx::python;
  using zdx::session::Sections;
  m.doc() =
      "Plenarix sections from Python, through the host stand-in that zdxhost uses.\n\n"
      "plenarix.section('Plenarix', 7, 30, 12, 0.25, 5, 0.2, 2.4) loads the plug-in (found on\n"
      "ZDX_PLUGIN_PATH, then in the installed and the built plug-in folders) and makes a section.\n"
      "Results are float64 numpy arrays, copies of the plug-in's answers. Failures raise ValueError\n"
      "(bad values), KeyError (unknown tags) or RuntimeError (a plug-in that fails), with the\n"
      "messages zdxhost gives for the same request.";
  m.attr("__version__") = ZDX_VERSION;
  // Made before the Host below, whose notices need the category.
  plenarixWarning = PyErr_NewExceptionWithDoc(
      "plenarix.PlenarixWarning",
      "A warning of the host: a section constant that cannot be meant, a flexibility that is not\n"
      "the inverse of the tangent, a word the plug-in could not read. Make it an error with\n"
      "warnings.simplefilter('error', plenarix.PlenarixWarning), as zdxhost --strict.",
      PyExc_UserWarning, nullptr);
  if (plenarixWarning == nullptr) throw py::error_already_set();
  // Borrowing adds a reference for the attribute, so the static pointer keeps its own even if the
  // attribute is deleted.
  m.attr("PlenarixWarning") = py::reinterpret_borrow<py::object>(plenarixWarning);
  // A write past the file size limit fails as a write error (Python's own start does the same;
  // an embedding program may not have).
  std::signal(SIGXFSZ, SIG_IGN);

  // The module holds the host; each section handle holds it too, so that it outlives them all.
  auto* held = new std::shared_ptr<Host>(std::make_shared<Host>());
  current = *held;
  m.attr("_host") = py::capsule(held, [](void* p) { delete static_cast<std::shared_ptr<Host>*>(p); });

  // Signatures are written with each definition, as the stubs write them.
  py::options options;
  // Without this pybind11 would put its own signature above the written one. The setting is
  // restored when `options` leaves scope.
  options.disable_function_signatures();

  const std::string of = "Section.";
  const std::string array = "numpy.typing.NDArray[numpy.float64]";
  py::class_<SectionHandle> section(m, "Section",
                                    "A section of the session, known by its tag. It stays until removed.");
  section.def_property_readonly("tag", &SectionHandle::getTag, "int: the section's tag.");
  define(section, of, "trial(deformation: numpy.typing.ArrayLike) -> None",
         "Sets the trial deformation: a number, a sequence of numbers or a 1-D array, as\n"
         "`sec trial TAG VALUE...`.",
         &SectionHandle::trial, py::arg("deformation"));
  define(section, of, "deformation() -> " + array, "The trial deformation, shape (n,).",
         &SectionHandle::deformation);
  define(section, of, "resultant() -> " + array, "The stress resultant, shape (8,).", &SectionHandle::resultant);
  // The lambda supplies the name; binding the method directly would make it an argument of the
  // Python call.
  define(section, of, "tangent() -> " + array, "The section tangent, shape (8, 8), row i column j.",
         [](SectionHandle& s) { return s.table<&Sections::tangent>("tangent"); });
  define(section, of, "initial_tangent() -> " + array, "The initial tangent, shape (8, 8).",
         [](SectionHandle& s) { return s.table<&Sections::initialTangent>("initialTangent"); });
  define(section, of, "flexibility() -> " + array,
         "The section flexibility, shape (8, 8); the first one of the process that is not the\n"
         "inverse of the tangent is a PlenarixWarning, as zdxhost warns.",
         &SectionHandle::flexibility);
  define(section, of, "density() -> float", "The mass per unit area.", &SectionHandle::density);
  define(section, of, "describe() -> str", "The section's own description.", &SectionHandle::describe);
  define(section, of, "commit() -> None", "Commits the trial state.",
         [](SectionHandle& s) { s.act<&Sections::commit>("commit"); });
  define(section, of, "revert() -> None", "Goes back to the last committed state.",
         [](SectionHandle& s) { s.act<&Sections::revert>("revert"); });
  define(section, of, "revert_to_start() -> None", "Goes back to the initial state.",
         [](SectionHandle& s) { s.act<&Sections::revertToStart>("revertToStart"); });
  define(section, of, "remove() -> None", "Deletes the section from the session.", &SectionHandle::remove);
  // `tangents` also decides the kind of result: a single array when false, a pair of arrays when
  // true.
  define(section, of,
         "evaluate(deformations: numpy.typing.ArrayLike, tangents: bool = False) -> " + array + " | tuple[" +
             array + ", " + array + "]",
         "Evaluates every row of an (N, 8) array of deformations in one call: returns the\n"
         "resultants, shape (N, 8), and with tangents=True also the tangents, shape (N, 8, 8).\n"
         "Each row equals trial() then resultant() (and tangent()) bit for bit; the trial\n"
         "deformation held before the call is put back afterwards.",
         &SectionHandle::evaluate, py::arg("deformations"), py::arg("tangents") = false);
  // Only `times` is required; for the others None stands for an argument that was not given.
  define(section, of,
         "history(times: str | Sequence[str | float], "
         "deformation: Mapping[int | str, numpy.typing.ArrayLike] | None = None, "
         "resultant: Mapping[int | str, numpy.typing.ArrayLike] | None = None, "
         "tolerance: float | tuple[float, float] | None = None, iterations: int | None = None, "
         "output: str | os.PathLike[str] | None = None, format: str | None = None, "
         "name: str | None = None, angle: float | None = None) -> numpy.typing.NDArray[numpy.void]",
         "Runs a history of imposed deformations and resultants on this section, as zdxhost's\n"
         "`history run`: times as its words ('0 1 in 100', or a list of them); deformation= and\n"
         "resultant= map a component (0 to 7, or its column name: eps11 ... gamma23, N11 ... Q23)\n"
         "to a function of time (a number, or t0 v0 t1 v1 ... as a flat list, a list of pairs or an\n"
         "(n, 2) array); tolerance=(absolute, relative), iterations=, output= a table file, format=\n"
         "'text' or 'csv' (by default from the file name), name= the history's name in messages,\n"
         "angle= the section's fibre angle in degrees (the components are in the axes it turns from).\n"
         "Returns the result table: a numpy structured array with the point\n"
         "driver's columns (time, eps11 ..., N11 ..., Q23), one row per step after the initial one.",
         &SectionHandle::history, py::arg("times"), py::arg("deformation") = py::none(),
         py::arg("resultant") = py::none(), py::arg("tolerance") = py::none(), py::arg("iterations") = py::none(),
         py::arg("output") = py::none(), py::arg("format") = py::none(), py::arg("name") = py::none(),
         py::arg("angle") = py::none());
  section.def(
      "__enter__", [](SectionHandle& s) -> SectionHandle& { return s; }, "The section itself.");
  // The three exception arguments are ignored and None is returned, so an exception raised inside
  // the `with` block still propagates after the section is removed.
  section.def(
      "__exit__", [](SectionHandle& s, py::args) { s.remove(); }, "Removes the section.");
  section.def("__repr__",
              [](const SectionHandle& s) { return "<plenarix.Section " + std::to_string(s.getTag()) + ">"; });

  defineModel(m);
  defineHistoryErrors(m);
  define(m, "", "history_columns() -> list[str]", "The column names of a history's result table, in order.",
         &historyColumns);
  define(m, "", "section(type: str, *words: str | float) -> Section",
         "Loads the plug-in for `type` and has it make a section from the words, as zdxhost's\n"
         "`section TYPE TAG ARG...`. Numbers are passed in their shortest exact form; a str is\n"
         "passed as it is.",
         &createSection, py::arg("type"));
  define(m, "", "get(tag: int) -> Section", "The section under `tag`; KeyError when there is none.", &existing,
         py::arg("tag"));
  // The host is fetched at each call and not captured, so the function objects do not keep it
  // alive.
  define(m, "", "tags() -> list[int]", "The tags of all sections, ascending.",
         [] { return host()->session.tags(); });
  // existing() raises the KeyError for an unknown tag, so its message is that of get().
  define(
      m, "", "remove(tag: int) -> None", "Deletes the section under `tag`.",
      [](int tag) { existing(tag).remove(); }, py::arg("tag"));
  define(m, "", "search_path() -> list[str]", "The folders searched for plug-ins, in order.",
         [] { return host()->session.plugins().searchPath(); });
  m.def(
      "_plugins_bound", [] { return host()->pluginsTouched; },
      "Whether a section command has run, so that a plug-in may be bound already.");
  m.def(
      "_set_plugin_log",
      [](py::object sink) {
        auto h = host();
        // Any earlier call of section() that got past reading its words blocks this, even if it
        // failed; get() and tags() do not.
        if (h->pluginsTouched) throw std::runtime_error("plugin_log: a plug-in is bound already");
        if (sink.is_none()) {
          h->logBuffer.toNowhere();
        } else {
          h->logBuffer.toPython(std::move(sink));
        }
      },
      py::arg("sink"), "Where the plug-ins' binding lines go: None, or a callable given their text.");
  define(
      m, "", "loaded_file(type: str) -> str", "The plug-in file loaded for a section type, or '' if none is.",
      [](const std::string& type) { return host()->session.plugins().loadedFile(type); }, py::arg("type"));
}
