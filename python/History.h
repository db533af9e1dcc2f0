// The point driver's histories from Python: imposed deformations and resultants over times, on one
// section, through the same engine as zdxhost's `history run`, with the result table as a numpy
// structured array whose fields are the point driver's columns.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "host/PluginInterfaces.h"

namespace zdx::python {

// What the history of one call is given, as Python values (see docs/python.md).
struct HistoryRequest {
  pybind11::object times;
  pybind11::object deformation;               // dict: component -> function of time, or None
  pybind11::object resultant;                 // dict, or None
  pybind11::object tolerance;                 // (absolute, relative) or (absolute,), or None
  pybind11::object iterations;                // int, or None
  pybind11::object output;                    // path, or None
  pybind11::object format;                    // "text" or "csv", or None
  std::optional<std::string> name;            // the history's name in messages, or none
  pybind11::object angle = pybind11::none();  // fibre angle in degrees, or None
};

// Runs the history on `section` and returns its result table. The options are read into the
// history's own options type (host/history/Options.h) without passing through words. Refusals
// before the first step are ValueError with zdxhost's message in Python's spelling (the keywords
// for the options, and no history name unless one is given); a step that does not converge raises
// plenarix.NotConverged (a RuntimeError) carrying the rows kept, as zdxhost keeps them.
pybind11::object runHistory(Section& section, const HistoryRequest& request);

// The column names of a result table, in order.
pybind11::list historyColumns();

// Makes plenarix.NotConverged in `module`.
void defineHistoryErrors(pybind11::module_& module);

}  // namespace zdx::python
