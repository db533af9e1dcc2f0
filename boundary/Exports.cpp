// The plug-in's only two exported symbols.
#include <type_traits>

#include "boundary/Binding.h"

#define PLENARIX_EXPORT extern "C" __attribute__((visibility("default")))

PLENARIX_EXPORT void setGlobalPointers(OutputStream* errorStream, void*, void*, void*,
                                       ReadIntsFunction readInts, ReadDoublesFunction readDoubles,
                                       void*, void*, void*, void*, void*, void*, void*, void*,
                                       void*, void*, void*, void*, void*, void*,
                                       RemainingArgsFunction remainingArgs) {
  plenarix::bindHost(errorStream, readInts, readDoubles, remainingArgs);
}

PLENARIX_EXPORT void* ZDX_Plenarix() { return plenarix::runSectionCommand(); }

// The exported functions must have the types a host looks them up as.
static_assert(std::is_same_v<decltype(&setGlobalPointers), SetGlobalPointersFunction>);
static_assert(std::is_same_v<decltype(&ZDX_Plenarix), SectionCommandFunction>);
