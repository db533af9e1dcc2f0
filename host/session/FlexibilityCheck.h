// Whether what a section answers as its flexibility is the inverse of its tangent.
#pragma once

#include <string>
#include <vector>

namespace zdx::session {

enum class FlexibilityKind {
  inverse,       // F·K is the identity, within rounding
  tangentCopy,   // F holds exactly the tangent's entries (and is not its own inverse)
  notAnInverse,  // anything else, NaN and infinite entries among it
};

// `flexibility` and `tangent` are n × n, row by row. F·K counts as the identity when each entry is
// within 1e-9 of the identity's, relative to the sum of the magnitudes of its products (and at
// least 1).
FlexibilityKind judgeFlexibility(int n, const std::vector<double>& flexibility,
                                 const std::vector<double>& tangent);

// The warning for a flexibility of `kind` other than `inverse`, from `command` about section `tag`.
std::string flexibilityWarning(const std::string& command, int tag, FlexibilityKind kind);

}  // namespace zdx::session
