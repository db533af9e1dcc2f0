// Many evaluations of one section in one call: the loop a Python front end runs in C++ so that an
// array of deformations costs about what the same evaluations cost a host that calls the plug-in
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/PluginInterfaces.h"

namespace zdx::python {

// Deformations read in place: row i, component j at `base + i·rowStride + j·columnStride` (strides
// in bytes, as an array library gives them, of any sign).
struct StridedRows {
  const char* base = nullptr;
  std::ptrdiff_t rowStride = 0;
  std::ptrdiff_t columnStride = 0;
  std::int64_t rows = 0;

  double at(std::int64_t row, int column) const {
    double value;
    const char* where = base + row * rowStride + column * columnStride;
    std::memcpy(&value, where, sizeof value);
    return value;
  }
};

// Called between points, every `interval` points, while a batch runs (a front end checks for an
// interrupt there). Whatever it throws ends the batch as any other failure does.
struct Pause {
  void (*call)(void* context) = nullptr;
  void* context = nullptr;
  std::int64_t interval = 1 << 14;
};

// For each row of `deformations` (as many components as the section has): sets it as the trial
// deformation of `section`, reads the resultant into row i of `resultants` (rows × components,
// row by row) and, when `tangents` is not null, the tangent into block i of `tangents` (rows ×
// components × components, each block row by row). Every value is copied out before the next
// evaluation refills the plug-in's shared results, so the rows equal single calls bit for bit.
//
// The section's trial deformation is put back as it was before the call, also when the batch
// fails. Failures (a status below 0, an answer without values or of the wrong size) throw
// ScriptError with a message that begins with `command` and names section `tag`, as zdxhost's are.
void evaluateRows(const std::string& command, int tag, Section& section, const StridedRows& deformations,
                  double* resultants, double* tangents, const Pause& pause = {});

}  // namespace zdx::python
