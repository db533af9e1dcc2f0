/*
 * Formats doubles for mismatch messages and holds the table that pairs each target's name with its
 * body.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>

#include "fuzz/FuzzTargets.h"

namespace plenarix::fuzz {

std::string describeDouble(double value) {
  char text[64];
  // Seventeen significant digits tell any two different finite doubles apart; the bits also
  // separate NaN payloads.
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", value, static_cast<unsigned long long>(bitsOf(value)));
  return text;
}

std::span<const Target> targets() {
  static constexpr Target all[] = {
      {"section_command", sectionCommand},
      {"receive_record", receiveRecord},
      {"information", information},
      {"containers", containers},
      {"tagged_map", taggedMap},
      {"channel_record", channelRecord},
      {"stored_record", storedRecord},
#ifdef PLENARIX_FUZZ_SCRIPT
      {"script", script},
#endif
  };
  return all;
}

}  // namespace plenarix::fuzz
