// What the Python module takes in: section words, deformations and arrays of deformations, read
// from Python values and numpy arrays, and the exception a refusal becomes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace zdx::python {

enum class ErrorKind { value, key, runtime };

// Throws the Python exception of `kind` (ValueError, KeyError, RuntimeError) with `message`.
[[noreturn]] void raise(ErrorKind kind, const std::string& message);

// The words of a section command: a str as it is, an int in decimal, any other real number in the
// shortest form that reads back to the same double ("0.25", "1e-05", "nan", "-inf"). ValueError,
// beginning with `command`, for anything else (True and False among it: neither is a word a
// section command reads).
std::vector<std::string> wordsOf(const std::string& command, const pybind11::args& given);

// The numbers of one deformation: a number, a sequence of numbers, or a 0-d or 1-D numpy array of
// real numbers (any strides; integers and narrower floats are widened exactly). NaN and infinities
// pass, as zdxhost passes them. ValueError, beginning with `command`, for anything else, with
// zdxhost's "expected a number but got ..." for a value that is not a number.
std::vector<double> numbersOf(const std::string& command, pybind11::handle given);

// An (N, components) float64 array of deformations: `given` itself when it is one (any strides,
// no copy), else numpy's conversion of it when that is exact. ValueError for any other shape or
// kind of value.
pybind11::array rowsOf(const std::string& command, pybind11::handle given, int components);

}  // namespace zdx::python
