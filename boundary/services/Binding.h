// The host services handed over by setGlobalPointers, kept once for the whole library.
#pragma once

#include "boundary/services/HostServices.h"

namespace plenarix {

// Binding (setGlobalPointers): keeps the services and writes the three binding lines.
void bindHost(OutputStream* errorStream, ReadIntsFunction readInts, ReadDoublesFunction readDoubles,
              RemainingArgsFunction remainingArgs);

// The bound command-word services. A missing reader behaves as one that fails (-1), and a missing
// counter as one that counts no words, so a host that calls before binding gets the ordinary
// warnings instead of a call through null.
int remainingWords();
int readBoundInts(int* count, int* values);
int readBoundDoubles(int* count, double* values);

// True exactly once: for the first section command after the library is loaded.
bool firstSectionCommand() noexcept;

}  // namespace plenarix
