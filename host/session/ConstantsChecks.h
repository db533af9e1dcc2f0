// The host's own checks of the constants a plug-in's section command is given, one per plug-in
// type that has one. A plug-in takes every number it can read; its check warns about what cannot
// be meant. The session runs the check of the type it makes a section of, and knows no type itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/session/PlenarixConstants.h"

namespace zdx::session {

// Reads the words after "section TYPE".
using ConstantsChecker = std::function<ConstantsCheck(const std::vector<std::string>& words)>;
// By plug-in type.
using ConstantsCheckers = std::map<std::string, ConstantsChecker>;

// The checks this host has: Plenarix's (PlenarixConstants.h). A new plug-in's check adds one entry.
ConstantsCheckers knownConstantsChecks();

}  // namespace zdx::session
