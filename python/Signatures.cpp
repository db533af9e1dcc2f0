/*
 * Derives from one written signature both the help a Python function shows and the way it refuses
 * a bad call. The string is split at its outer commas, and the names and required flags come from
 * the pieces. The refusing overload checks keywords, then the count, then missing arguments, and
 * only then tries the function itself. A signature must therefore keep the form name(a: T, b: U =
 * 1) -> R, since a slip changes the checks as well as the help.
 */
#include "python/Signatures.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace py = pybind11;

namespace zdx::python {
namespace {

// Splits the parameter list at its top-level commas (types hold commas inside brackets).
std::vector<std::string> parameters(const std::string& signature) {
  const std::size_t open = signature.find('(');
  std::vector<std::string> out;
  if (open == std::string::npos) return out;
  // Counts open brackets: "f(a: tuple[int, int], b: str)" gives two pieces, because the comma
  // inside tuple is at depth 1. The closing parenthesis is tested before the counting, so the
  // return type is not read.
  int depth = 0;
  std::string current;
  for (std::size_t i = open + 1; i < signature.size(); ++i) {
    const char c = signature[i];
    if (depth == 0 && c == ')') break;
    if (c == '[' || c == '(') ++depth;
    if (c == ']' || c == ')') --depth;
    if (depth == 0 && c == ',') {
      out.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (current.find_first_not_of(' ') != std::string::npos) out.push_back(current);
  return out;
}

std::string trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  const std::size_t end = text.find_last_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

std::string listed(const std::vector<std::string>& names) {
  if (names.empty()) return "no arguments";
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::string functionName(const std::string& signature) { return signature.substr(0, signature.find('(')); }

std::vector<std::string> parameterNames(const std::string& signature) {
  std::vector<std::string> names;
  for (const auto& parameter : parameters(signature)) {
    names.push_back(trimmed(parameter.substr(0, parameter.find_first_of(":="))));
  }
  return names;
}

const char* documented(const std::string& signature, const std::string& text) {
  // A deque does not move its elements when it grows at the end, so pointers already given to
  // pybind11 stay valid; a vector could relocate the strings.
  static std::deque<std::string> kept;
  kept.push_back(signature + "\n\n" + text);
  return kept.back().c_str();
}

std::function<py::object(py::args, py::kwargs)> refusal(const std::string& owner, const std::string& signature,
                                                        bool method, py::cpp_function alone) {
  const std::string called = owner + functionName(signature) + "()";
  const std::vector<std::string> names = parameterNames(signature);
  std::vector<bool> required;
  // A parameter with a default contains "=" and may be left out.
  for (const auto& parameter : parameters(signature)) required.push_back(parameter.find('=') == std::string::npos);
  // Held as a plain object: a cpp_function copied into the closure would be taken for a callable.
  py::object whole = std::move(alone);
  return [called, names, required, signature, method, whole](py::args given, py::kwargs keywords) -> py::object {
    const std::string takes = "; it takes " + listed(names);
    const bool starred = !names.empty() && names.back().rfind('*', 0) == 0;
    // For a method, `given` starts with the object itself, which is not counted as an argument.
    const std::size_t positional = given.size() - (method && given.size() > 0 ? 1 : 0);
    for (const auto item : keywords) {
      const std::string keyword = py::str(item.first);
      if (std::find(names.begin(), names.end(), keyword) == names.end() || starred) {
        throw py::type_error(called + " got an unexpected keyword argument '" + keyword + "'" + takes);
      }
    }
    const std::size_t fixed = names.size() - (starred ? 1 : 0);
    if (!starred && positional + keywords.size() > fixed) {
      throw py::type_error(called + " takes " + std::to_string(fixed) + (fixed == 1 ? " argument" : " arguments") +
                           " but " + std::to_string(positional + keywords.size()) + " were given" + takes);
    }
    // Positional arguments fill the first places, so only the parameters after them must come by
    // keyword or have a default.
    for (std::size_t i = positional; i < fixed; ++i) {
      if (required[i] && !keywords.contains(py::str(names[i]))) {
        throw py::type_error(called + " is missing the argument '" + names[i] + "'" + takes);
      }
    }
    try {
      // Called on its own, with no other overload beside it, so pybind11 may now convert the
      // arguments.
      return whole(*given, **keywords);
    } catch (py::error_already_set& failure) {
      // pybind11's refusal of the converted arguments; any other TypeError is the function's own.
      if (!failure.matches(PyExc_TypeError) ||
          std::string(failure.what()).find("incompatible function arguments") == std::string::npos) {
        throw;
      }
    }
    throw py::type_error(called + ": an argument is of the wrong type: " + signature);
  };
}

}  // namespace zdx::python
