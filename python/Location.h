// Where the Python module looks for plug-ins: the search path of zdxhost, with the module's own file
// in the place of the program's.
#pragma once

#include <string>
#include <vector>

namespace zdx::python {

// Every folder of ZDX_PLUGIN_PATH, then the installed plug-in folder: the package's own zendrix/
// folder (where pip puts it) or else the prefix's plug-in folder (where the build installs it),
// then (for the module in a build tree only) the folder of the built plug-in; folders that do not
// exist are left out of the last two, as zdxhost leaves them out.
std::vector<std::string> pluginSearchPath();

// The analysis library the module loads at its first model: the installed one beside the
// installed module, else (in a build tree) the built one.
std::string analysisLibrary();

// The file this module was loaded from, or empty when the loader cannot tell.
std::string moduleFile();

}  // namespace zdx::python
