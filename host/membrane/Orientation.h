// Fibre angles of membrane elements: the rotation itself is host/FibreRotation.h.
#pragma once

#include <string>

#include "host/FibreRotation.h"

namespace zdx::membrane {

using zdx::Rotation;

// Refuses an angle that is not a finite number, naming `what` ("element 7").
void checkAngle(double degrees, const std::string& what);

}  // namespace zdx::membrane
