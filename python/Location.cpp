// Compiled once per module variant: the module in the build tree also searches the built plug-in's
// folder, the installed one knows only its installation (as zdxhost and its installed twin).
#include "python/Location.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/session/PluginRegistry.h"

#ifndef ZDX_BUILT_PLUGIN_FOLDER
#define ZDX_BUILT_PLUGIN_FOLDER ""
#endif
#ifndef ZDX_BUILT_ANALYSIS_LIBRARY
#define ZDX_BUILT_ANALYSIS_LIBRARY ""
#endif
#ifndef ZDX_INSTALLED_ANALYSIS_LIBRARY
#error "ZDX_INSTALLED_ANALYSIS_LIBRARY (the analysis library relative to the module) must be defined"
#endif
#ifndef ZDX_ANALYSIS_LIBRARY_NAME
#error "ZDX_ANALYSIS_LIBRARY_NAME (the analysis library's file name) must be defined"
#endif
#ifndef ZDX_INSTALLED_PLUGIN_FOLDER
#error "ZDX_INSTALLED_PLUGIN_FOLDER (the plug-in folder relative to the module) must be defined"
#endif

namespace zdx::python {
namespace {

std::string ifPresent(const std::string& folder) {
  std::error_code failure;
  return !folder.empty() && std::filesystem::is_directory(folder, failure) ? folder : std::string();
}

}  // namespace

std::string moduleFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&moduleFile), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code failure;
  const auto resolved = std::filesystem::canonical(info.dli_fname, failure);
  return failure ? std::string(info.dli_fname) : resolved.string();
}

std::vector<std::string> pluginSearchPath() {
  // A package installed by pip carries its plug-in inside (plenarix/zendrix/); one installed with
  // its prefix finds it in the prefix's plug-in folder.
  std::string installed = ifPresent(session::installedPluginFolder(moduleFile(), "zendrix"));
  if (installed.empty())
    installed = ifPresent(session::installedPluginFolder(moduleFile(), ZDX_INSTALLED_PLUGIN_FOLDER));
  return session::pluginSearchPath(std::getenv("ZDX_PLUGIN_PATH"), installed, ifPresent(ZDX_BUILT_PLUGIN_FOLDER));
}

std::string analysisLibrary() {
  // A package installed by pip carries its own copy beside the extension.
  const std::string own = session::installedPluginFolder(moduleFile(), ZDX_ANALYSIS_LIBRARY_NAME);
  std::error_code failure;
  if (!own.empty() && std::filesystem::is_regular_file(own, failure)) return own;
  return session::analysisLibraryFile(moduleFile(), ZDX_INSTALLED_ANALYSIS_LIBRARY, ZDX_BUILT_ANALYSIS_LIBRARY);
}

}  // namespace zdx::python
