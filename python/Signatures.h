// The module's functions as Python shows them: each with its signature, as the stubs
// (plenarix/__init__.pyi) write it, at the head of its docstring, and a last overload that refuses
// a call that fits no signature (an unknown keyword, a missing or extra argument) with a TypeError
// that lists the parameters, instead of pybind11's list of C++ overloads.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zdx::python {

// "name" of "name(a: T, b: U = 1) -> R".
std::string functionName(const std::string& signature);
// "a", "b" of "name(a: T, b: U = 1) -> R"; "*words" for a starred one.
std::vector<std::string> parameterNames(const std::string& signature);
// A docstring that lives as long as the module: the signature, a blank line, the text.
const char* documented(const std::string& signature, const std::string& text);
// The last overload: refuses a call with an unknown keyword or a wrong count of arguments;
// otherwise hands it to `alone`, the same function as the first overload on its own, which converts
// what pybind11 converts only once no overload takes the arguments as they are (an int for a bool,
// say), and refuses with the signature what it cannot convert. `owner` is "Model." for a method of
// Model, "" for a function.
std::function<pybind11::object(pybind11::args, pybind11::kwargs)> refusal(const std::string& owner,
                                                                          const std::string& signature,
                                                                          bool method,
                                                                          pybind11::cpp_function alone);

// Defines the method (or, with a module, the function) of `signature` on `scope`.
template <class Scope, class Function, class... Extra>
void define(Scope& scope, const std::string& owner, const std::string& signature, const std::string& text,
            Function&& function, const Extra&... extra) {
  const std::string name = functionName(signature);
  constexpr bool method = !std::is_same_v<Scope, pybind11::module_>;
  pybind11::cpp_function alone;
  if constexpr (method) {
    alone = pybind11::cpp_function(function, pybind11::name(name.c_str()), pybind11::is_method(scope), extra...);
  } else {
    alone = pybind11::cpp_function(function, pybind11::name(name.c_str()), extra...);
  }
  scope.def(name.c_str(), std::forward<Function>(function), documented(signature, text), extra...);
  scope.def(name.c_str(), refusal(owner, signature, method, std::move(alone)));
}

}  // namespace zdx::python
