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
// The overload that refuses any call; `owner` is "Model." for a method of Model, "" for a function.
std::function<pybind11::object(pybind11::args, pybind11::kwargs)> refusal(const std::string& owner,
                                                                      const std::string& signature, bool method);

// Defines the method (or, with a module, the function) of `signature` on `scope`.
template <class Scope, class Function, class... Extra>
void define(Scope& scope, const std::string& owner, const std::string& signature, const std::string& text,
            Function&& function, const Extra&... extra) {
  const std::string name = functionName(signature);
  scope.def(name.c_str(), std::forward<Function>(function), documented(signature, text), extra...);
  constexpr bool method = !std::is_same_v<Scope, pybind11::module_>;
  scope.def(name.c_str(), refusal(owner, signature, method));
}

}  // namespace zdx::python
