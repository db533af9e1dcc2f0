// The model's modal and transient analyses as subcommands of model (DynamicCommands.cpp).
#pragma once

#include <vector>

#include "host/driver/CommandTable.h"

namespace zdx::driver {

// modes, mode, dynamic and record, for the model command's table.
std::vector<Form> dynamicModelForms();
// Starts PETSc with the command line's PETSc options, once (ModelCommands.cpp).
void startPetsc(Session& session);

}  // namespace zdx::driver
