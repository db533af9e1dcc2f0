// The host services handed over by setGlobalPointers, kept once for the whole library.
#pragma once

#include "boundary/HostServices.h"

namespace plenarix {

struct Binding {
  ReadIntsFunction readInts = nullptr;
  ReadDoublesFunction readDoubles = nullptr;
  RemainingArgsFunction remainingArgs = nullptr;
  // Set by the first section command after the library is loaded.
  bool bannerPrinted = false;
};

// The one accessor of the binding state. The error stream is kept with boundary/ErrorStream.h.
Binding& binding();

// Binding (setGlobalPointers): keeps the services and writes the three binding lines.
void bindHost(OutputStream* errorStream, ReadIntsFunction readInts, ReadDoublesFunction readDoubles,
              RemainingArgsFunction remainingArgs);

// The section command (ZDX_Plenarix): a new section from the current command's words, or null
// after a warning. The caller owns the section.
void* runSectionCommand();

}  // namespace plenarix
