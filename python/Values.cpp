/*
 * Turns Python arguments into the words and doubles the host works with, and refuses values of the
 * wrong kind with a ValueError that names the command. Single values go through numberOf() and
 * arrays through asDoubles(), so bools and complex numbers are refused on both paths. Words and
 * vectors are copied out, while the rows of a batch may stay in the caller's own array. raise()
 * stands apart and picks the Python exception for a failure found elsewhere.
 */
#include "python/Values.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "host/session/ScriptError.h"

namespace py = pybind11;

namespace zdx::python {
namespace {

using zdx::quoted;

// Written as Python writes a tuple: "(8,)" for one dimension, "(3, 7)" for two and "()" for none.
std::string shapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(array.shape(i));
  }
  if (array.ndim() == 1) text += ",";
  return text + ")";
}

std::string textOf(py::handle value) { return py::str(value).cast<std::string>(); }

// A real number that is not a bool: its double (an int rounded to the nearest, as zdxhost's reader
// rounds the same digits). False for anything else.
bool numberOf(py::handle value, double& out) {
  PyObject* object = value.ptr();
  // Refused first because a bool is an int to Python and would pass the index test below as 0 or
  // 1.
  if (PyBool_Check(object) || PyUnicode_Check(object) || PyBytes_Check(object) || PyComplex_Check(object)) {
    return false;
  }
  if (PyFloat_Check(object)) {
    out = PyFloat_AS_DOUBLE(object);
    return true;
  }
  if (PyIndex_Check(object)) {
    const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(object));
    if (!whole) throw py::error_already_set();
    const double converted = PyLong_AsDouble(whole.ptr());
    // -1.0 is also a valid result, so the error indicator decides. An int too large for a double,
    // such as 10**400, is cleared and reported as not a number, leaving the message to the caller.
    if (converted == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    out = converted;
    return true;
  }
  // numpy's narrower floats, fractions and other registered real numbers (not complex ones).
  if (py::isinstance(value, py::module_::import("numbers").attr("Real"))) {
    const double converted = PyFloat_AsDouble(object);
    if (converted == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    out = converted;
    return true;
  }
  return false;
}

// `array` as float64, converted only when the conversion is exact (bools, complex numbers, text,
// objects and wider floats are refused).
py::array asDoubles(const std::string& command, const py::array& array) {
  // Already float64: the same array is returned without a copy, so its strides may be those of a
  // slice.
  if (py::isinstance<py::array_t<double>>(array)) return array;
  const py::dtype type = array.dtype();
  const char kind = type.kind();
  const py::module_ numpy = py::module_::import("numpy");
  // The kind test is needed beside can_cast, because numpy counts bool to float64 as a safe cast.
  const bool exact = (kind == 'f' || kind == 'i' || kind == 'u') &&
                     numpy.attr("can_cast")(type, numpy.attr("float64"), "safe").cast<bool>();
  if (!exact) {
    throw py::value_error(command + ": expected an array of real numbers but got an array of dtype " +
                          textOf(type));
  }
  return array.attr("astype")(numpy.attr("float64"));
}

}  // namespace

void raise(ErrorKind kind, const std::string& message) {
  switch (kind) {
    case ErrorKind::value:
      throw py::value_error(message);
    case ErrorKind::key:
      throw py::key_error(message);
    case ErrorKind::runtime:
      break;
  }
  // Reached for the runtime kind; pybind11 turns it into RuntimeError.
  throw std::runtime_error(message);
}

std::vector<std::string> wordsOf(const std::string& command, const py::args& given) {
  std::vector<std::string> words;
  words.reserve(given.size());
  for (const py::handle value : given) {
    PyObject* object = value.ptr();
    if (PyUnicode_Check(object)) {
      words.push_back(value.cast<std::string>());
      continue;
    }
    // Whole numbers become their decimal digits without passing through a double, so a long int
    // loses none: 30 gives "30".
    if (!PyBool_Check(object) && PyIndex_Check(object)) {
      words.push_back(textOf(py::reinterpret_steal<py::object>(PyNumber_Index(object))));
      continue;
    }
    double number = 0.0;
    if (!numberOf(value, number)) {
      throw py::value_error(command + ": expected a number or a word but got " + quoted(textOf(py::repr(value))));
    }
    // repr gives the shortest text that reads back as the same double: 0.2 gives "0.2", but a
    // numpy float32 of 0.1 is widened first and gives "0.10000000149011612".
    words.push_back(textOf(py::repr(py::float_(number))));
  }
  return words;
}

std::vector<double> numbersOf(const std::string& command, py::handle given) {
  std::vector<double> values;
  if (py::isinstance<py::array>(given)) {
    const py::array array = asDoubles(command, py::reinterpret_borrow<py::array>(given));
    if (array.ndim() > 1) {
      throw py::value_error(command + ": expected a vector of numbers but got an array of shape " +
                            shapeText(array));
    }
    const py::ssize_t count = array.size();
    // trial() keeps the length in an int, so a longer vector is refused here before that cast.
    if (count > INT_MAX) {
      throw py::value_error(command + ": " + std::to_string(count) + " values are more than a deformation holds");
    }
    values.resize(static_cast<std::size_t>(count));
    const auto* base = static_cast<const char*>(array.data());
    // A zero-dimensional array has no strides; it counts as one value at offset 0.
    const py::ssize_t stride = array.ndim() == 1 ? array.strides(0) : 0;
    for (py::ssize_t i = 0; i < count; ++i) {
      // Copied by bytes because a numpy array may be unaligned or strided, even backwards with a
      // negative stride.
      std::memcpy(&values[static_cast<std::size_t>(i)], base + i * stride, sizeof(double));
    }
    return values;
  }
  double single = 0.0;
  if (numberOf(given, single)) return {single};
  // Text is a sequence to Python too, so it is refused before its characters could be read as
  // items.
  if (PyUnicode_Check(given.ptr()) || PyBytes_Check(given.ptr()) || !PySequence_Check(given.ptr())) {
    throw py::value_error(command + ": expected a number but got " + quoted(textOf(given)));
  }
  const auto items = py::reinterpret_borrow<py::sequence>(given);
  const py::ssize_t count = static_cast<py::ssize_t>(items.size());
  if (count > INT_MAX) {
    throw py::value_error(command + ": " + std::to_string(count) + " values are more than a deformation holds");
  }
  values.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    const py::object item = items[i];
    double value = 0.0;
    if (!numberOf(item, value)) {
      throw py::value_error(command + ": expected a number but got " + quoted(textOf(item)));
    }
    values.push_back(value);
  }
  return values;
}

py::array rowsOf(const std::string& command, py::handle given, int components) {
  py::array array;
  if (py::isinstance<py::array>(given)) {
    array = py::reinterpret_borrow<py::array>(given);
  } else {
    try {
      array = py::module_::import("numpy").attr("asarray")(given);
    } catch (const py::error_already_set& failure) {
      // What numpy cannot make into an array, such as rows of unequal length, becomes a ValueError
      // that carries numpy's own message.
      throw py::value_error(command + ": expected an array of deformations: " + failure.what());
    }
  }
  array = asDoubles(command, array);
  // With 8 components, shape (0, 8) is accepted as a batch without rows, but a single deformation
  // of shape (8,) is refused and must be given as (1, 8).
  if (array.ndim() != 2 || array.shape(1) != components) {
    throw py::value_error(command + ": expected deformations of shape (N, " + std::to_string(components) +
                          ") but got an array of shape " + shapeText(array));
  }
  return array;
}

}  // namespace zdx::python
