// The model subcommands of fibre angles, strains and load steps (ModelResults.cpp), listed in
// the model command's table beside the others.
#pragma once

#include <tcl.h>

#include "host/driver/CommandTable.h"

namespace zdx::driver {

// A fibre angle in degrees from word `word` of the call, refused with the word when it is not a
// finite number.
double angleWord(const Call& call, Tcl_Obj* word);

Tcl_Obj* modelOrientation(Session& session, const Call& call);
Tcl_Obj* modelStrain(Session& session, const Call& call);
Tcl_Obj* modelNodeStrain(Session& session, const Call& call);
Tcl_Obj* modelMaterialStrain(Session& session, const Call& call);
Tcl_Obj* modelMaterialResultant(Session& session, const Call& call);
Tcl_Obj* modelSteps(Session& session, const Call& call);

}  // namespace zdx::driver
