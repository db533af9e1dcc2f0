// The plug-in's only two exported symbols. Nothing thrown may cross into the host: each catches
// everything, and a section command that fails in any way answers null.
#include <type_traits>

#include "boundary/exports/SectionCommand.h"
#include "boundary/services/Binding.h"

#define PLENARIX_EXPORT extern "C" __attribute__((visibility("default")))

PLENARIX_EXPORT void setGlobalPointers(OutputStream* errorStream, void*, void*, void*, ReadIntsFunction readInts,
                                       ReadDoublesFunction readDoubles, void*, void*, void*, void*, void*, void*,
                                       void*, void*, void*, void*, void*, void*, void*, void*,
                                       RemainingArgsFunction remainingArgs) noexcept {
  try {
    plenarix::bindHost(errorStream, readInts, readDoubles, remainingArgs);
  } catch (...) {
    // Only a host's own stream or counter can throw here; the services are kept either way.
  }
}

PLENARIX_EXPORT void* ZDX_Plenarix() noexcept {
  try {
    return plenarix::runSectionCommand();
  } catch (...) {
    return nullptr;
  }
}

// The exported functions must have the types a host looks them up as, and throw nothing.
static_assert(std::is_convertible_v<decltype(&setGlobalPointers), SetGlobalPointersFunction>);
static_assert(std::is_convertible_v<decltype(&ZDX_Plenarix), SectionCommandFunction>);
static_assert(noexcept(ZDX_Plenarix()));
