// The one place where the library's messages go out.
#pragma once

#include "boundary/services/HostServices.h"

namespace plenarix {

// The host's error stream once a host has bound one; before that (at load, or for a host that
// calls out of order) a stream onto the process's standard error, so no message is written
// through a null stream.
OutputStream& errorStream();

// Replaces the bound error stream; null returns to standard error. Returns the stream bound
// before (null for none), so that a caller can put it back.
OutputStream* bindErrorStream(OutputStream* stream);

}  // namespace plenarix
