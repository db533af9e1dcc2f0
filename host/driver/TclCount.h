// How the embedded Tcl counts list elements and string lengths, for every file that asks it.
#pragma once

#include <tcl.h>

namespace zdx::driver {

// Tcl 8.6 counts list elements and string lengths in int; Tcl 9 in Tcl_Size.
#if TCL_MAJOR_VERSION >= 9
using TclCount = Tcl_Size;
#else
using TclCount = int;
#endif

}  // namespace zdx::driver
