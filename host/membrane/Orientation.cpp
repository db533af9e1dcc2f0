/*
 * Stops infinite and NaN fibre angles with a ModelError that begins with the caller's `what`;
 * finite angles of any size pass.
 */
#include "host/membrane/Orientation.h"

#include <cmath>
#include <cstdio>

#include "host/membrane/Model.h"

namespace zdx::membrane {

void checkAngle(double degrees, const std::string& what) {
  if (!std::isfinite(degrees)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", degrees);
    throw ModelError(what + ": the fibre angle must be a finite number of degrees, not " + text);
  }
}

}  // namespace zdx::membrane
