// Finds section plug-ins on the search path and opens each one once per process.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/PluginLibrary.h"

namespace zdx::session {

// The folders searched for plug-ins, in order: every non-empty entry of `pluginPath` (the
// colon-separated ZDX_PLUGIN_PATH setting; null when unset), then `installedFolder` (the installed
// plug-ins, next to the running program), then `builtFolder` (where the build puts the plug-in).
// Later copies of a folder already listed are dropped.
std::vector<std::string> pluginSearchPath(const char* pluginPath, const std::string& installedFolder,
                                          const std::string& builtFolder);

// The installed plug-in folder of the program at `programFile`: `relativeFolder` taken from the
// program's folder, lexically normalised ("/usr/bin/zdxhost" and "../lib/zendrix" give
// "/usr/lib/zendrix").
std::string installedPluginFolder(const std::string& programFile, const std::string& relativeFolder);

// The analysis library of the program (or module) at `programFile`: the installed one
// (`installedRelative` from the program's folder) when it exists, else `built` (the build tree's,
// empty for an installed program) when it exists, else the installed one, which a later load then
// names in its message.
std::string analysisLibraryFile(const std::string& programFile, const std::string& installedRelative,
                                const std::string& built);

// Whether `type` can name a plug-in: a letter or "_", then letters, digits or "_". The type becomes
// a file name and a symbol name, so nothing else (no "/", no ".") is let through.
bool isPluginType(const std::string& type);

// The file of the plug-in for a section type.
inline std::string pluginFileName(const std::string& type) { return "lib" + type + ".so"; }

// The opened plug-ins. The first request for a type searches the path, opens the plug-in and binds
// it (setGlobalPointers) with the given error stream and the command-word readers of
// host/CommandWords.h; later requests reuse it. A plug-in file reached through two types is opened
// and bound once.
class PluginRegistry {
 public:
  // `errorStream` must outlive the registry; the plug-ins write to it until they are closed.
  PluginRegistry(std::vector<std::string> searchPath, OutputStream& errorStream);
  ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // The command function ZDX_<type> of the plug-in for `type`. Throws ScriptError, with a message
  // that begins with `command`, for a type that cannot name a plug-in, a plug-in found nowhere (with
  // the folders searched and the loader's reason), one that does not load (the loader's reason) or
  // one without the entry point. The entry point is looked up once per type; later calls answer it
  // from a table.
  SectionCommandFunction sectionCommand(const std::string& command, const std::string& type);

  // The path of the file loaded for `type`, or empty if none is.
  std::string loadedFile(const std::string& type) const;

  // Closes every plug-in. Every object they made must be deleted first.
  void closeAll();

  const std::vector<std::string>& searchPath() const { return folders; }

 private:
  PluginLibrary& load(const std::string& command, const std::string& type);

  std::vector<std::string> folders;
  OutputStream& errors;
  std::map<std::string, std::unique_ptr<PluginLibrary>> libraries;  // by file path, as opened
  std::map<std::string, std::string> fileOfType;
  std::map<std::string, SectionCommandFunction, std::less<>> commandOfType;  // found entry points
};

}  // namespace zdx::session
