/*
 * Makes the Python class Model, a front to the session's one membrane model. A typical method
 * checks and converts its arguments, calls the model engine through engine(), which turns failures
 * into Python exceptions, and copies the answer into a new numpy array. Handles hold no model of
 * their own: they share the host, so what is added through one is seen through another. Results
 * such as displacements are read after a solve. At interpreter exit finishLibraries clears the
 * model before the analysis library is finalised, an order that matters because the section copies
 * need their plug-in still loaded.
 */
#include "python/Model.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/history/HistoryError.h"
#include "host/history/TimeFunction.h"
#include "host/session/ModelEngine.h"
#include "host/session/ScriptError.h"
#include "python/Dynamics.h"
#include "python/Host.h"
#include "python/Signatures.h"
#include "python/Values.h"

namespace py = pybind11;

namespace zdx::python {
namespace {

using zdx::quoted;
using Model = session::ModelEngine;
using session::ModelError;

// The message of an engine failure, as zdxhost shows it: "model node: a node with tag 1 already
// exists". An unknown tag or name (of a node, element, section, boundary or region) is a KeyError;
// anything else is `otherwise`.
template <class Work>
auto engine(const std::string& command, ErrorKind otherwise, Work&& work) -> decltype(work()) {
  // Returning work() directly also serves callables that return nothing. The handlers have no
  // value to give back, so they rely on raise() not returning.
  try {
    return work();
  } catch (const ModelError& failure) {
    const std::string message = failure.what();
    // The kind of exception is chosen from the wording. "no section with tag 7" starts with "no "
    // and contains " with tag ", so it is a KeyError; a text containing ", which does not exist"
    // is one too; "no solution of the model" is neither and stays `otherwise`. Rewording an engine
    // message can therefore change the exception that Python code catches.
    const bool unknown = (message.rfind("no ", 0) == 0 && (message.find(" with tag ") != std::string::npos ||
                                                           message.find(" named ") != std::string::npos)) ||
                         message.find(", which does not exist") != std::string::npos;
    raise(unknown ? ErrorKind::key : otherwise, command + ": " + message);
  } catch (const session::ScriptError& failure) {
    // A ScriptError's text is passed on as it stands, without the command in front, and its
    // wording is not searched for unknown tags.
    raise(otherwise, failure.what());
  }
}

// Reads one number: a Python or numpy scalar, or an array of no dimensions. A list or an array
// with a single element is refused, although it too holds one number.
double real(const std::string& command, py::handle value) {
  const std::vector<double> numbers = numbersOf(command, value);
  // The count alone cannot tell 2.5 from [2.5], so arrays and sequences go to the second test,
  // where an array with ndim 0 is the one form let through.
  if (numbers.size() != 1 || py::isinstance<py::array>(value) || PySequence_Check(value.ptr())) {
    if (!(numbers.size() == 1 && py::isinstance<py::array>(value) &&
          py::reinterpret_borrow<py::array>(value).ndim() == 0)) {
      throw py::value_error(command + ": expected a number but got " + quoted(py::str(value).cast<std::string>()));
    }
  }
  return numbers[0];
}

// Accepts whatever has __index__, numpy integers included, but neither bool nor float: True and
// 3.0 are both refused. `what` names the quantity in the message, as in "expected an integer node
// tag".
int integer(const std::string& command, py::handle value, const char* what) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::value_error(command + ": expected an integer " + what + " but got " +
                          quoted(py::str(value).cast<std::string>()));
  }
  const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  const long long number = whole.cast<long long>();
  // Tested while still a long long, before the narrowing: 2147483648 is refused here instead of
  // turning into a negative tag.
  if (number < INT32_MIN || number > INT32_MAX) {
    throw py::value_error(command + ": expected an integer " + what + " but got " +
                          quoted(py::str(value).cast<std::string>()));
  }
  return static_cast<int>(number);
}

// One tag or many, as a flat list: 5 gives {5}, [1, 2] gives {1, 2}, and an empty list gives an
// empty result, with no error raised here.
std::vector<int> integers(const std::string& command, py::handle values, const char* what) {
  std::vector<int> out;
  // A numpy array also offers __index__, so it skips this branch and is flattened in the next one.
  // A str is a sequence as well; it is kept out so that it reaches integer() whole and is refused
  // with its full text in the message.
  if (!PyIndex_Check(values.ptr()) && !py::isinstance<py::str>(values) && PySequence_Check(values.ptr())) {
    for (const auto item : py::reinterpret_borrow<py::sequence>(values))
      out.push_back(integer(command, item, what));
    return out;
  }
  if (py::isinstance<py::array>(values)) {
    // Flattened first, so an array of shape (2, 2) gives its four tags row by row.
    for (const auto item : values.attr("ravel")()) out.push_back(integer(command, item, what));
    return out;
  }
  out.push_back(integer(command, values, what));
  return out;
}

// Copies a flat list into an array of `width` columns, row by row: 12 values at width 3 give shape
// (4, 3). The number of values must be a multiple of the width, because the copy takes the full
// list while the array has room for whole rows. An empty list gives shape (0, width), so callers
// can still index the columns.
py::array_t<double> rowsOfValues(const std::vector<double>& values, py::ssize_t width) {
  const py::ssize_t rows = width > 0 ? static_cast<py::ssize_t>(values.size()) / width : 0;
  py::array_t<double> out({rows, width});
  if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
  return out;
}

// One-dimensional, shape (n,), and a copy: changing the array in Python does not touch the model.
template <std::size_t n>
py::array_t<double> arrayOf(const std::array<double, n>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(n));
  std::memcpy(out.mutable_data(), values.data(), n * sizeof(double));
  return out;
}

// A C++ int becomes the int32 that the signatures of nodes() and elements() promise. An empty list
// skips the copy, as its data pointer may be null.
py::array_t<int> tagsOf(const std::vector<int>& tags) {
  py::array_t<int> out(static_cast<py::ssize_t>(tags.size()));
  if (!tags.empty()) std::memcpy(out.mutable_data(), tags.data(), tags.size() * sizeof(int));
  return out;
}

// Starts from 0, so a model without tags gives 0 and numbering begins at 1; negative tags do not
// lower it.
int largestTag(const std::vector<int>& tags) {
  int largest = 0;
  for (const int tag : tags) largest = std::max(largest, tag);
  return largest;
}

// The kind must match exactly, in lower case. Callers pass their own command, so the same refusal
// reads "model element: ..." or "model rectangle: ...".
session::Shape shapeOf(const std::string& command, const std::string& kind) {
  if (kind == "tri") return session::Shape::triangle;
  if (kind != "quad")
    throw py::value_error(command + ": the element kind must be quad or tri, not " + quoted(kind));
  return session::Shape::quad;
}

// The model of the session; a handle keeps the host alive.
class ModelHandle {
 public:
  // Several handles may share one host. The shared pointer is what allows a Python object to
  // outlive the module's own hold on the session.
  explicit ModelHandle(std::shared_ptr<Host> owner) : h(std::move(owner)) {}
  Model& model() { return h->session.model(); }
  session::Session& session() { return h->session; }

  // A boundary's name, or node tags.
  std::vector<int> target(const std::string& command, py::handle given) {
    // A str is looked up here, so an unknown boundary gives a KeyError that also mentions node
    // tags as the other choice. Anything else is read as tags, which are not checked against the
    // model at this point.
    if (py::isinstance<py::str>(given)) {
      const std::string name = given.cast<std::string>();
      for (const auto& known : model().boundaryNames()) {
        if (known == name) return model().boundaryNodeTags(name);
      }
      throw py::key_error(command + ": no boundary named " + quoted(name) +
                          " (and it is not a list of node tags)");
    }
    return integers(command, given, "node tag");
  }

 private:
  std::shared_ptr<Host> h;
};

// Registered with Python's atexit, so it runs while the interpreter can still execute code and
// free Python objects.
void finishLibraries() {
  // Nothing to end when no model was made: the analysis library was never loaded.
  session::Analysis* analysis = session::loadedAnalysis();
  if (analysis == nullptr) return;
  // Section copies go while the plug-in is loaded; then Gmsh and PETSc (and MPI with it).
  try {
    // host() throws once the module has been let go, and clearing may fail too. Either is ignored,
    // because the libraries must still be finalised and no caller is left to be told.
    host()->session.model().clear();
  } catch (...) {
  }
  analysis->finish();
}

}  // namespace

// A fibre angle in degrees, refused with the value given when it is not a finite number, as zdxhost
// refuses the word.
double angleOf(const std::string& command, py::handle value) {
  // NaN stands for "not read". A value that is no number, a list, NaN and infinity therefore all
  // end in the one message below, and the narrower messages of real() are dropped.
  double degrees = std::nan("");
  try {
    degrees = real(command, value);
  } catch (const py::error_already_set&) {
  } catch (const py::value_error&) {
  }
  if (!std::isfinite(degrees)) {
    throw py::value_error(command + ": the fibre angle must be a finite number of degrees, not " +
                          quoted(py::str(value).cast<std::string>()));
  }
  return degrees;
}

using PointQuery = std::array<double, 3> (Model::*)(int, int) const;

// Three values at one integration point, or all of an element's, shape (n, 3).
py::array_t<double> atPoints(ModelHandle& s, const std::string& command, py::handle element, py::object point,
                             PointQuery query) {
  // Shared by the strain and material queries, which differ only in the member function passed as
  // `query`. Its first argument is the element tag and its second the point, counted from 0.
  const int t = integer(command, element, "element tag");
  const Model& model = s.model();
  if (!point.is_none()) {
    const int p = integer(command, point, "integration point");
    // A single point gives shape (3,), not (1, 3).
    return arrayOf(engine(command, ErrorKind::runtime, [&] { return (model.*query)(t, p); }));
  }
  // Asking for the count first means an unknown element fails here, before any values are
  // collected.
  const int count = engine(command, ErrorKind::runtime, [&] { return model.pointCount(t); });
  std::vector<double> values;
  // The points are appended in order, three values apiece: a quad with its 2 x 2 points gives 12
  // values and shape (4, 3), a triangle gives (1, 3).
  for (int p = 0; p < count; ++p) {
    const auto one = engine(command, ErrorKind::runtime, [&] { return (model.*query)(t, p); });
    values.insert(values.end(), one.begin(), one.end());
  }
  return rowsOfValues(values, 3);
}

// The methods take most arguments as plain handles and convert them inside with integer(), real()
// and their like. Declaring them int or float would let pybind11 refuse a wrong type with its own
// TypeError, before the messages worded like zdxhost's could be made.
void defineModel(py::module_& m) {
  const std::string of = "Model.";
  py::class_<ModelHandle> models(m, "Model", "The session's membrane model (one per process, as in zdxhost).");
  // Clears the one shared model, so other handles find it empty as well.
  define(models, of, "clear() -> None", "Forgets the model and its section copies.",
         [](ModelHandle& s) { s.model().clear(); });
  define(
      models, of, "node(tag: int, x: float, y: float) -> None", "Adds a node.",
      [](ModelHandle& s, py::handle tag, py::handle x, py::handle y) {
        const std::string command = "model node";
        const int t = integer(command, tag, "node tag");
        // The tag and both coordinates are converted before the engine is called, so a bad y
        // leaves the model as it was.
        const double xv = real(command, x), yv = real(command, y);
        engine(command, ErrorKind::value, [&] { s.model().addNode(t, xv, yv); });
      },
      py::arg("tag"), py::arg("x"), py::arg("y"));
  define(
      models, of, "element(kind: str, tag: int, section: int, nodes: Sequence[int], angle: float = 0.0) -> None",
      "Adds a 'quad' (2 x 2 Gauss points) or 'tri' (one point) on nodes counter-clockwise; every\n"
      "point holds its own copy of the section; `angle` is the fibre angle in degrees,\n"
      "counter-clockwise from x to material direction 1.",
      [](ModelHandle& s, const std::string& kind, py::handle tag, py::handle section, py::handle nodes,
         py::handle angle) {
        // The angle is read first, so when several arguments are wrong its message is the one
        // seen.
        const double degrees = angleOf("model element", angle);
        const std::string command = "model element";
        const auto shape = shapeOf(command, kind);
        const int t = integer(command, tag, "element tag");
        const int sectionTag = integer(command, section, "section tag");
        const std::vector<int> nodeTags = integers(command, nodes, "node tag");
        // Engine failures here are ValueErrors, apart from those whose text tells of an unknown
        // tag, which engine() makes KeyErrors.
        engine(command, ErrorKind::value, [&] { s.model().addElement(t, shape, sectionTag, nodeTags, degrees); });
      },
      py::arg("kind"), py::arg("tag"), py::arg("section"), py::arg("nodes"), py::arg("angle") = 0.0);
  define(
      models, of,
      "rectangle(name: str, section: int, corners: Sequence[float], nx: int, ny: int, kind: str = 'quad', "
      "angle: float = 0.0) -> tuple[int, int]",
      "A structured nx x ny mesh of the quadrilateral with corners (x1 y1 ... x4 y4): region\n"
      "`name` and the boundaries name.bottom, .right, .top, .left; every element's fibre angle\n"
      "`angle` (degrees). Returns the first node and element tags.",
      [](ModelHandle& s, const std::string& name, py::handle section, py::handle corners, py::handle nx,
         py::handle ny, const std::string& kind, py::handle angle) {
        const std::string command = "model rectangle";
        const double degrees = angleOf(command, angle);
        const std::vector<double> values = numbersOf(command, corners);
        // Must come before the copy below, which writes into an array of exactly eight places.
        if (values.size() != 8) {
          throw py::value_error(command + ": the corners are eight numbers (x1 y1 ... x4 y4), not " +
                                std::to_string(values.size()));
        }
        std::array<double, 8> c{};
        std::copy(values.begin(), values.end(), c.begin());
        const bool triangles = shapeOf(command, kind) == session::Shape::triangle;
        const int sectionTag = integer(command, section, "section tag");
        const int cellsX = integer(command, nx, "element count");
        const int cellsY = integer(command, ny, "element count");
        // Looked up here, so an unknown section is a KeyError raised before any node or element is
        // made.
        if (s.session().sectionLookup()(sectionTag) == nullptr) {
          throw py::key_error(command + ": no section with tag " + std::to_string(sectionTag));
        }
        // New tags follow the largest ones in use, and gaps below are not filled: with largest
        // node tag 12 and largest element tag 6 the method returns (13, 7), and for an empty model
        // (1, 1). Both are taken before the mesh is added, since the largest tags change with it.
        const int firstNode = largestTag(s.model().nodeTags()) + 1;
        const int firstElement = largestTag(s.model().elementTags()) + 1;
        engine(command, ErrorKind::value, [&] {
          s.model().addStructuredMesh(name, sectionTag, c, cellsX, cellsY, triangles, firstNode, firstElement,
                                      degrees);
        });
        return py::make_tuple(firstNode, firstElement);
      },
      py::arg("name"), py::arg("section"), py::arg("corners"), py::arg("nx"), py::arg("ny"),
      py::arg("kind") = "quad", py::arg("angle") = 0.0);
  define(
      models, of,
      "gmsh(path: str, regions: Mapping[str, int], angles: Mapping[str, float] | None = None) -> tuple[int, int]",
      "Reads a Gmsh .msh file or meshes a .geo file; `regions` maps each physical surface to a\n"
      "section tag, `angles` (optional) some of them to a fibre angle in degrees. The mesh must\n"
      "lie in one plane z = constant. Returns the node and element tag offsets.",
      [](ModelHandle& s, const std::string& path, const std::map<std::string, int>& regions, py::object given) {
        const std::string command = "model gmsh";
        // Without this test an empty mapping would go to the engine with no surface to give a
        // section to.
        if (regions.empty()) {
          throw py::value_error(command + ": the regions are pairs of a physical surface name and a section tag");
        }
        std::map<std::string, double> angles;
        if (!given.is_none()) {
          // Every angle is checked before the file is read, so one bad value leaves the model
          // unchanged.
          for (const auto& [name, value] : py::cast<py::dict>(given)) {
            angles[py::str(name).cast<std::string>()] = angleOf(command, value);
          }
        }
        // These are offsets, not first tags as rectangle returns: the largest tag in use itself,
        // or 0 for an empty model. With largest node tag 12 the result is 12, where rectangle
        // would give 13.
        const int nodeOffset = largestTag(s.model().nodeTags());
        const int elementOffset = largestTag(s.model().elementTags());
        engine(command, ErrorKind::value,
               [&] { s.model().addGmshMesh(path, regions, nodeOffset, elementOffset, angles); });
        return py::make_tuple(nodeOffset, elementOffset);
      },
      py::arg("path"), py::arg("regions"), py::arg("angles") = py::none());
  define(
      models, of,
      "orientation(target: str | int | Sequence[int], degrees: float | None = None) -> "
      "float | numpy.typing.NDArray[numpy.float64] | None",
      "Sets the fibre angle (degrees) of the elements of a region (by name) or of element tags;\n"
      "without `degrees` gives it (a float for one tag, an array otherwise).",
      [](ModelHandle& s, py::handle target, py::handle degrees) -> py::object {
        const std::string command = "model orientation";
        std::vector<int> tags;
        bool one = false;
        // A str is taken as the name of a region, so "5" is looked up as a name and does not mean
        // element 5.
        if (py::isinstance<py::str>(target)) {
          const std::string name = target.cast<std::string>();
          tags = engine(command, ErrorKind::value, [&] { return s.model().regionElementTags(name); });
        } else {
          one = PyIndex_Check(target.ptr()) != 0;
          tags = integers(command, target, "element tag");
        }
        Model& model = s.model();
        if (!degrees.is_none()) {
          // Read once and before the tags are looked at, so a bad angle is refused without
          // touching an element.
          const double angle = angleOf(command, degrees);
          engine(command, ErrorKind::value, [&] {
            for (const int tag : tags) model.angle(tag);  // every tag known before any changes
            for (const int tag : tags) model.setAngle(tag, angle);
          });
          return py::none();
        }
        std::vector<double> angles;
        for (const int tag : tags)
          angles.push_back(engine(command, ErrorKind::value, [&] { return model.angle(tag); }));
        if (one) return py::float_(angles[0]);
        return py::array_t<double>(static_cast<py::ssize_t>(angles.size()), angles.data());
      },
      py::arg("target"), py::arg("degrees") = py::none());
  define(
      models, of, "fix(target: str | Sequence[int], directions: str = 'xy') -> None",
      "Fixes displacements at zero; a target is a boundary name or node tags.",
      [](ModelHandle& s, py::handle target, const std::string& directions) {
        const std::string command = "model fix";
        const std::vector<int> nodes = s.target(command, target);
        // These three spellings are the only ones; "yx" and "XY" are refused. The two tests below
        // depend on this, since another word would pass both of them and fix both directions.
        if (directions != "x" && directions != "y" && directions != "xy") {
          throw py::value_error(command + ": the directions must be x, y or xy, not " + quoted(directions));
        }
        engine(command, ErrorKind::value, [&] {
          // Direction 0 is x and 1 is y. "xy" passes both tests and so imposes zero twice, once
          // for each direction; "x" passes only this one.
          if (directions != "y") s.model().impose(nodes, 0, 0.0);
          if (directions != "x") s.model().impose(nodes, 1, 0.0);
        });
      },
      py::arg("target"), py::arg("directions") = "xy");
  define(
      models, of, "impose(target: str | Sequence[int], direction: str, value: float) -> None",
      "Imposes a displacement.",
      [](ModelHandle& s, py::handle target, const std::string& direction, py::handle value) {
        const std::string command = "model impose";
        // The target is resolved before the direction and the value are looked at, so an unknown
        // boundary is reported ahead of a wrong direction.
        const std::vector<int> nodes = s.target(command, target);
        if (direction != "x" && direction != "y") {
          throw py::value_error(command + ": the direction must be x or y, not " + quoted(direction));
        }
        const double v = real(command, value);
        engine(command, ErrorKind::value, [&] { s.model().impose(nodes, direction == "x" ? 0 : 1, v); });
      },
      py::arg("target"), py::arg("direction"), py::arg("value"));
  define(
      models, of, "load(node: int, fx: float, fy: float) -> None", "Adds a nodal force.",
      [](ModelHandle& s, py::handle node, py::handle fx, py::handle fy) {
        const std::string command = "model load";
        const int t = integer(command, node, "node tag");
        const double x = real(command, fx), y = real(command, fy);
        engine(command, ErrorKind::value, [&] { s.model().addNodalLoad(t, x, y); });
      },
      py::arg("node"), py::arg("fx"), py::arg("fy"));
  define(
      models, of, "traction(boundary: str, tx: float, ty: float) -> None",
      "A uniform traction (force per length) on the edges of a boundary.",
      [](ModelHandle& s, const std::string& boundary, py::handle tx, py::handle ty) {
        // Takes a boundary's name and nothing else, unlike fix and impose: the force is spread
        // along edges, and a list of node tags would not say which edges are meant.
        const std::string command = "model traction";
        const double x = real(command, tx), y = real(command, ty);
        engine(command, ErrorKind::value, [&] { s.model().addTraction(boundary, x, y); });
      },
      py::arg("boundary"), py::arg("tx"), py::arg("ty"));
  define(
      models, of, "solve(method: str | None = None, petsc_options: str = '') -> dict[str, str | int]",
      "Linear static solve with PETSc ('direct': Cholesky, or 'multigrid': CG with GAMG; by\n"
      "default Cholesky below 10^4 nodes and multigrid from there on); then every section copy\n"
      "commits. Returns a dict with solver and iterations.",
      [](ModelHandle& s, const std::optional<std::string>& method, const std::string& petscOptions) {
        const std::string command = "model solve";
        // If no method is named, the setting keeps its initial state, which leaves the choice to
        // the engine.
        session::SolveSettings settings;
        // None: the size of the model chooses; a named method holds at any size.
        if (method && *method == "multigrid") {
          settings.method = session::SolveSettings::Method::multigrid;
        } else if (method && *method == "direct") {
          settings.method = session::SolveSettings::Method::direct;
        } else if (method) {
          throw py::value_error(command + ": expected direct or multigrid and PETSc options, but got " +
                                quoted(*method));
        }
        // Passed on whichever way the method was chosen, so PETSc options also work when the size
        // of the model decides.
        settings.petscOptions = petscOptions;
        engine(command, ErrorKind::runtime, [&] { s.model().solve(settings); });
        // Read after the solve, so the dict tells which solver was in fact used even if none was
        // asked for. The values become Python objects of their own, and a later solve does not
        // change a dict already returned.
        const auto& figures = s.model().figures();
        py::dict result;
        result["solver"] = figures.solver;
        result["iterations"] = figures.iterations;
        return result;
      },
      py::arg("method") = py::none(), py::arg("petsc_options") = "");
  define(
      models, of, "displacement(node: int) -> numpy.typing.NDArray[numpy.float64]", "(ux, uy) of a node.",
      [](ModelHandle& s, py::handle node) {
        const std::string command = "model displacement";
        const int t = integer(command, node, "node tag");
        // The engine's failures in this and the other result queries are RuntimeErrors, such as
        // asking before a solve, while an unknown tag becomes a KeyError through its wording.
        return arrayOf(engine(command, ErrorKind::runtime, [&] { return s.model().displacement(t); }));
      },
      py::arg("node"));
  define(
      models, of, "reaction(node: int) -> numpy.typing.NDArray[numpy.float64]",
      "(rx, ry) of a node: internal minus applied force.",
      [](ModelHandle& s, py::handle node) {
        const std::string command = "model reaction";
        const int t = integer(command, node, "node tag");
        return arrayOf(engine(command, ErrorKind::runtime, [&] { return s.model().reaction(t); }));
      },
      py::arg("node"));
  define(
      models, of, "resultant(element: int, point: int | None = None) -> numpy.typing.NDArray[numpy.float64]",
      "(N11, N22, N12) at an integration point (from 0), or all of an element's, shape (n, 3).",
      [](ModelHandle& s, py::handle element, py::object point) -> py::array_t<double> {
        // Gives the same two shapes as atPoints: (3,) for one point, (n, 3) for the whole element.
        const std::string command = "model resultant";
        const int t = integer(command, element, "element tag");
        if (!point.is_none()) {
          const int p = integer(command, point, "integration point");
          return arrayOf(engine(command, ErrorKind::runtime, [&] { return s.model().pointResultant(t, p); }));
        }
        // The tag is checked by this first call, so a wrong element fails before the loop starts.
        const int count = engine(command, ErrorKind::runtime, [&] { return s.model().pointCount(t); });
        std::vector<double> values;
        for (int p = 0; p < count; ++p) {
          const auto one = engine(command, ErrorKind::runtime, [&] { return s.model().pointResultant(t, p); });
          values.insert(values.end(), one.begin(), one.end());
        }
        return rowsOfValues(values, 3);
      },
      py::arg("element"), py::arg("point") = py::none());
  define(
      models, of, "strain(element: int, point: int | None = None) -> numpy.typing.NDArray[numpy.float64]",
      "(eps11, eps22, gamma12), global axes and engineering shear, at a point or all, shape (n, 3).",
      [](ModelHandle& s, py::handle element, py::object point) {
        // The member function is chosen here; conversion, the loop over points and the shape of
        // the result are left to atPoints.
        return atPoints(s, "model strain", element, point, &Model::pointStrain);
      },
      py::arg("element"), py::arg("point") = py::none());
  define(
      models, of, "material_strain(element: int, point: int | None = None) -> numpy.typing.NDArray[numpy.float64]",
      "(eps1, eps2, gamma12) in the element's material axes, as its sections were given them.",
      [](ModelHandle& s, py::handle element, py::object point) {
        // Messages begin with "model materialStrain", although the Python method is
        // material_strain. The same holds for material_resultant, node_strain and node_resultant:
        // code that compares messages must expect the joined form.
        return atPoints(s, "model materialStrain", element, point, &Model::pointMaterialStrain);
      },
      py::arg("element"), py::arg("point") = py::none());
  define(
      models, of,
      "material_resultant(element: int, point: int | None = None) -> numpy.typing.NDArray[numpy.float64]",
      "(N1, N2, N12) in the element's material axes, as its sections answered them.",
      [](ModelHandle& s, py::handle element, py::object point) {
        return atPoints(s, "model materialResultant", element, point, &Model::pointMaterialResultant);
      },
      py::arg("element"), py::arg("point") = py::none());
  define(
      models, of, "node_strain(node: int) -> numpy.typing.NDArray[numpy.float64]",
      "(eps11, eps22, gamma12) averaged at a node.",
      [](ModelHandle& s, py::handle node) {
        const std::string command = "model nodeStrain";
        const int t = integer(command, node, "node tag");
        return arrayOf(engine(command, ErrorKind::runtime, [&] { return s.model().nodeStrain(t); }));
      },
      py::arg("node"));
  define(
      models, of, "node_resultant(node: int) -> numpy.typing.NDArray[numpy.float64]",
      "(N11, N22, N12) averaged at a node.",
      [](ModelHandle& s, py::handle node) {
        const std::string command = "model nodeResultant";
        const int t = integer(command, node, "node tag");
        return arrayOf(engine(command, ErrorKind::runtime, [&] { return s.model().nodeResultant(t); }));
      },
      py::arg("node"));
  define(
      models, of, "nodes(boundary: str | None = None) -> numpy.typing.NDArray[numpy.int32]",
      "Node tags, of the model or of a boundary.",
      [](ModelHandle& s, py::object boundary) {
        const std::string command = "model nodes";
        // No name gives the tags of the whole model, which cannot fail, so this path does not go
        // through engine().
        if (boundary.is_none()) return tagsOf(s.model().nodeTags());
        // The argument is turned into text first, so something other than a str is looked up by
        // its printed form.
        const std::string name = py::str(boundary).cast<std::string>();
        return tagsOf(engine(command, ErrorKind::value, [&] { return s.model().boundaryNodeTags(name); }));
      },
      py::arg("boundary") = py::none());
  define(
      models, of, "elements(region: str | None = None) -> numpy.typing.NDArray[numpy.int32]",
      "Element tags, of the model or of a region.",
      [](ModelHandle& s, py::object region) {
        const std::string command = "model elements";
        // Works as in nodes(), with a region in place of the boundary.
        if (region.is_none()) return tagsOf(s.model().elementTags());
        const std::string name = py::str(region).cast<std::string>();
        return tagsOf(engine(command, ErrorKind::value, [&] { return s.model().regionElementTags(name); }));
      },
      py::arg("region") = py::none());
  // pybind11/stl.h turns the vector of names into a new list, so editing that list does not rename
  // anything in the model.
  define(models, of, "boundaries() -> list[str]", "The names of the model's boundaries, as `model boundaries`.",
         [](ModelHandle& s) { return s.model().boundaryNames(); });
  define(models, of, "regions() -> list[str]", "The names of the model's regions, as `model regions`.",
         [](ModelHandle& s) { return s.model().regionNames(); });
  define(
      models, of, "coordinates(node: int) -> numpy.typing.NDArray[numpy.float64]", "(x, y) of a node.",
      [](ModelHandle& s, py::handle node) {
        const std::string command = "model coordinates";
        const int t = integer(command, node, "node tag");
        return arrayOf(engine(command, ErrorKind::runtime, [&] { return s.model().coordinates(t); }));
      },
      py::arg("node"));
  define(models, of, "node_table() -> dict[str, numpy.typing.NDArray[Any]]",
         "A dict of arrays over every node in the model's order: tag (n,), xy (n, 2) and, once\n"
         "solved, displacement (n, 2), reaction (n, 2), N (n, 3: N11 N22 N12 averaged) and strain\n"
         "(n, 3: eps11 eps22 gamma12 averaged).",
         [](ModelHandle& s) {
           // Every node in the model's order: tags, coordinates and, once solved, the results.
           Model& model = s.model();
           const auto& nodes = model.nodeData();
           std::vector<int> tags;
           std::vector<double> xy;
           // Tags and coordinates are filled in the same pass, so row i of xy belongs to tag[i].
           // The coordinates are laid out x0 y0 x1 y1 ..., which rowsOfValues turns into shape (n,
           // 2).
           for (const auto& node : nodes) {
             tags.push_back(node.tag);
             xy.push_back(node.x);
             xy.push_back(node.y);
           }
           py::dict table;
           table["tag"] = tagsOf(tags);
           table["xy"] = rowsOfValues(xy, 2);
           // Before a solve these keys are missing, not filled with zeros, so a caller can test
           // whether "displacement" is in the dict.
           if (model.solved()) {
             // The four result arrays come from the engine as flat lists. They must be in the same
             // node order as nodeData, because rows are matched to tags by position alone.
             table["displacement"] = rowsOfValues(model.displacements(), 2);
             table["reaction"] = rowsOfValues(model.reactions(), 2);
             table["N"] = rowsOfValues(model.nodalResultants(), 3);
             table["strain"] = rowsOfValues(model.nodalStrains(), 3);
           }
           return table;
         });
  define(models, of, "point_resultants() -> numpy.typing.NDArray[numpy.float64]",
         "N11 N22 N12 at every integration point, shape (points, 3), elements in the model's order.",
         [](ModelHandle& s) {
           // Tested here because this call does not go through engine(). pybind11 turns the
           // std::runtime_error into a RuntimeError, and the text begins with "model resultant"
           // like that of the query for one element.
           if (!s.model().solved()) {
             throw std::runtime_error("model resultant: there is no solution of the model as it is now");
           }
           return rowsOfValues(s.model().pointResultants(), 3);
         });
  define(models, of, "info() -> dict[str, int | float | bool | str]",
         "The figures of the model and of its last solve, under the keys of `model info`.", [](ModelHandle& s) {
           const Model& model = s.model();
           // The counts come from the model as it stands now, while the solver, its iterations and
           // the times come from these figures of the last solve.
           const auto& figures = model.figures();
           py::dict result;
           result["nodes"] = model.nodeCount();
           result["elements"] = model.elementCount();
           result["points"] = model.integrationPointCount();
           result["unknowns"] = model.unknownCount();
           result["solved"] = model.solved();
           result["solver"] = figures.solver;
           result["iterations"] = figures.iterations;
           result["processes"] = figures.processes;
           result["partitioner"] = figures.partitioner;
           result["ownElements"] = model.ownElementCount();
           result["ownNodes"] = model.ownNodeCount();
           result["localElements"] = model.localElementCount();
           result["localNodes"] = model.localNodeCount();
           result["distributeSeconds"] = figures.distributeSeconds;
           result["numberSeconds"] = figures.numberSeconds;
           result["assembleSeconds"] = figures.assembleSeconds;
           result["solveSeconds"] = figures.solveSeconds;
           result["recoverSeconds"] = figures.recoverSeconds;
           // From kilobytes to megabytes: 524288 gives 512.0. The cast comes first, so the
           // division keeps its fraction.
           result["peakMegabytes"] = static_cast<double>(figures.peakKilobytes) / 1024.0;
           result["loadFactor"] = model.loadFactor();
           return result;
         });
  define(models, of, "point_strains() -> numpy.typing.NDArray[numpy.float64]",
         "eps11 eps22 gamma12 at every integration point, shape (points, 3), elements in the model's order.",
         [](ModelHandle& s) {
           // The same test as in point_resultants, with the message beginning "model strain".
           if (!s.model().solved()) {
             throw std::runtime_error("model strain: there is no solution of the model as it is now");
           }
           return rowsOfValues(s.model().pointStrains(), 3);
         });
  define(
      models, of, "vtu(path: str, ascii: bool = False) -> None",
      "Writes a VTK XML unstructured grid (.vtu): raw binary data, or text with ascii=True; a\n"
      "path ending in .pvtu is written as one piece per process and the file naming them.",
      [](ModelHandle& s, const std::string& path, bool ascii) {
        engine("model vtu", ErrorKind::runtime, [&] { s.model().writeVtu(path, ascii); });
      },
      py::arg("path"), py::arg("ascii") = false);
  define(
      models, of,
      "steps(pvd: str, count: int, factor: Sequence[float] | None = None, ascii: bool = False) -> list[str]",
      "A static analysis in `count` load steps at the times k/count: the loads and imposed\n"
      "displacements times the load factor (pairs t0 f0 t1 f1 ...; by default the ramp 0 0 1 1),\n"
      "each step solved and committed and written as a .vtu listed at its time in the ParaView\n"
      "collection `pvd`. Returns the step files.",
      [](ModelHandle& s, const std::string& pvd, py::handle count, py::handle factor, bool ascii) {
        const std::string command = "model steps";
        const int steps = integer(command, count, "step count");
        // The step times are k/count, so a count of 0 would have no times and would divide by
        // zero.
        if (steps < 1) {
          throw py::value_error(command + ": the step count must be at least 1, not " + std::to_string(steps));
        }
        // The default pairs (0, 0) and (1, 1) make the factor equal to the time: with 4 steps the
        // loads are scaled by 0.25, 0.5, 0.75 and 1.
        const std::vector<double> pairs = factor.is_none() ? std::vector<double>{0.0, 0.0, 1.0, 1.0}
                                                           : numbersOf(command, factor);
        // Declared outside the try because the solve below needs it after the list has been read.
        history::TimeFunction function;
        try {
          function = history::TimeFunction::fromList(pairs, "the load factor");
        } catch (const history::HistoryError& failure) {
          // A faulty list of pairs is a ValueError raised before the first step; failures of the
          // solve itself come later, as RuntimeErrors.
          throw py::value_error(command + ": " + failure.what());
        }
        std::vector<std::string> files;
        // The work returns nothing and stores the file names through its capture, so `files` stays
        // empty unless solveInSteps finishes.
        engine(command, ErrorKind::runtime,
               [&] { files = s.model().solveInSteps(pvd, history::loadSteps(steps, function), ascii); });
        return files;
      },
      py::arg("pvd"), py::arg("count"), py::arg("factor") = py::none(), py::arg("ascii") = false);
  define(
      models, of, "picture(path: str, resultant: str = 'N11', scale: float = 0.0) -> None",
      "A PNG of the deformed mesh coloured by N11, N22 or N12.",
      [](ModelHandle& s, const std::string& path, const std::string& resultant, py::handle scale) {
        // Read with real(), so an int or a numpy scalar will do for the scale. No limits are put
        // on it here.
        const double factor = real("model picture", scale);
        engine("model picture", ErrorKind::runtime, [&] { s.model().writePicture(path, resultant, factor); });
      },
      py::arg("path"), py::arg("resultant") = "N11", py::arg("scale") = 0.0);

  define(
      models, of,
      "modes(count: int, mass: str = 'consistent', pvd: str | None = None, options: str = '') -> "
      "tuple[numpy.typing.NDArray[numpy.float64], numpy.typing.NDArray[numpy.float64]]",
      "The `count` lowest natural frequencies of K phi = omega^2 M phi (SLEPc, shift-and-invert\n"
      "through MUMPS; SLEPc's own options in `options`), as `model modes`: a tuple of the\n"
      "frequencies in Hz, ascending, shape (count,), and the mass-normalised shapes, shape\n"
      "(count, nodes, 2) in the model's node order; `mass` 'consistent' or 'lumped'; written to\n"
      "`pvd` (a .pvd collection) when given.",
      [](ModelHandle& s, py::handle count, const std::string& mass, py::handle pvd, const std::string& options) {
        // Hands over the session, not only the model, and leaves count and pvd unconverted;
        // modesOf makes its own checks and messages.
        return modesOf(s.session(), count, mass, pvd, options);
      },
      py::arg("count"), py::arg("mass") = "consistent", py::arg("pvd") = py::none(), py::arg("options") = "");
  define(
      models, of, "mode(mode: int, node: int) -> numpy.typing.NDArray[numpy.float64]",
      "(ux, uy) of mode `mode` (from 1) at a node, as `model mode`.",
      [](ModelHandle& s, py::handle mode, py::handle node) {
        const std::string command = "model mode";
        const int k = integer(command, mode, "mode number");
        const int t = integer(command, node, "node tag");
        // The mode number goes to the engine counted from 1, as the caller gave it, whereas
        // integration points count from 0. Nothing is shifted here.
        return arrayOf(engine(command, ErrorKind::runtime, [&] { return s.model().modeShape(k, t); }));
      },
      py::arg("mode"), py::arg("node"));
  define(
      models, of,
      "dynamic(times: str | Sequence[float | str], load: float | Sequence[float] | None = None, "
      "impose: float | Sequence[float] | None = None, gamma: float = 0.5, beta: float = 0.25, "
      "rayleigh: Sequence[float] | None = None, mass: str = 'consistent', "
      "record: str | int | Sequence[int] | None = None, output: str | None = None, pvd: str | None = None, "
      "start: str = 'rest', tolerance: float = 1e-10, iterations: int = 25, options: str = '') -> "
      "numpy.typing.NDArray[numpy.void]",
      "Newmark transient analysis of M a + C v + f_int(u) = f(t), as `model dynamic`, over `times`\n"
      "(as a history's: \"0 0.001 in 100\"); `load` and `impose` scale the loads and imposed\n"
      "displacements by functions of time (t0, v0, t1, v1, ...); gamma and beta (average\n"
      "acceleration by default), rayleigh (alphaM, betaK), mass, start ('rest' or 'solution'),\n"
      "record (a boundary or node tags), output (a table file), pvd (the states). Returns the\n"
      "rows as a structured array: time, ux_N ... ay_N per recorded node, kinetic, strain.",
      [](ModelHandle& s, py::handle times, py::handle load, py::handle impose, double gamma, double beta,
         py::handle rayleigh, const std::string& mass, py::handle record, py::handle output, py::handle pvd,
         const std::string& start, double tolerance, int iterations, const std::string& options) {
        // gamma, beta, tolerance and iterations are already C++ numbers, so pybind11 itself
        // refuses a wrong type for them with a TypeError. The arguments that may be None or take
        // several forms are passed on as handles for dynamicOf to read.
        return dynamicOf(s.session(), times, load, impose, gamma, beta, rayleigh, mass, record, output, pvd, start,
                         tolerance, iterations, options);
      },
      py::arg("times"), py::arg("load") = py::none(), py::arg("impose") = py::none(), py::arg("gamma") = 0.5,
      py::arg("beta") = 0.25, py::arg("rayleigh") = py::none(), py::arg("mass") = "consistent",
      py::arg("record") = py::none(), py::arg("output") = py::none(), py::arg("pvd") = py::none(),
      py::arg("start") = "rest", py::arg("tolerance") = 1e-10, py::arg("iterations") = 25,
      py::arg("options") = "");

  // Asks the session and not the model, as processes() does, so a script can use either to share
  // out work before it builds anything.
  define(models, of, "rank() -> int", "This process's rank under mpirun (0 otherwise), as `model rank`.",
         [](ModelHandle& s) { return s.session().processes().rank(); });
  define(models, of, "processes() -> int",
         "The number of processes under mpirun (1 otherwise), as `model processes`.",
         [](ModelHandle& s) { return s.session().processes().count(); });
  // Each call makes a new handle on the same model: two results of model() are different Python
  // objects, but a node added through one is there in the other. host() raises a RuntimeError once
  // the module has been let go.
  define(m, "", "model() -> Model", "The session's membrane model.", [] { return ModelHandle(host()); });
  // Section copies are deleted while the plug-in is loaded, then Gmsh and PETSc are finalised.
  py::module_::import("atexit").attr("register")(py::cpp_function(&finishLibraries));
}

}  // namespace zdx::python
