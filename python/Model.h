// The membrane model of the session from Python: built from nodes, elements and meshes over the
// session's sections, solved with PETSc, its displacements, reactions and resultants as numpy
// arrays; the same engine and messages as zdxhost's `model` commands.
#pragma once

#include <pybind11/pybind11.h>

namespace zdx::python {

// Defines plenarix.Model and plenarix.model() in `module`.
void defineModel(pybind11::module_& module);

}  // namespace zdx::python
