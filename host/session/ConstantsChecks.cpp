/*
 * Pairs each plug-in type's name with the function that checks its constants.
 */
#include "host/session/ConstantsChecks.h"

namespace zdx::session {

ConstantsCheckers knownConstantsChecks() {
  return {
      {"Plenarix", checkPlenarixConstants},
  };
}

}  // namespace zdx::session
