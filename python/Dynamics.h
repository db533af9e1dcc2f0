// The membrane model's modal and transient analyses from Python (Model.modes, Model.dynamic): the
// engine of zdxhost's `model modes` and `model dynamic`, with the same checks and messages, and
// the results as numpy arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "host/session/Session.h"

namespace zdx::python {

// (frequencies in Hz, shape (count,); mass-normalised shapes, shape (count, nodes, 2) in the
// model's node order).
pybind11::tuple modesOf(session::Session& session, pybind11::handle count, const std::string& mass,
                        pybind11::handle pvd, const std::string& options);

// The rows of a transient analysis as a structured array, one float64 field per column
// (time, ux_N, uy_N, vx_N, vy_N, ax_N, ay_N for each recorded node, kinetic, strain).
pybind11::array dynamicOf(session::Session& session, pybind11::handle times, pybind11::handle load,
                          pybind11::handle impose, double gamma, double beta, pybind11::handle rayleigh,
                          const std::string& mass, pybind11::handle record, pybind11::handle output,
                          pybind11::handle pvd, const std::string& start, double tolerance, int iterations,
                          const std::string& options);

}  // namespace zdx::python
