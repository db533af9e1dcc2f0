// Loads a plug-in shared object the way a Zendrix host does: open it, find its entry points, hand
// it the host services.
#pragma once

#include <memory>
#include <string>

#include "boundary/services/HostServices.h"

namespace zdx {

// One opened plug-in. The library stays loaded while this object lives (or until close), and is
// opened with its symbols kept local, so that its own copies of the shared types never bind to the
// host's. Every object the plug-in made must be deleted before the library is closed.
class PluginLibrary {
 public:
  // Opens the shared object at `path` and finds its setGlobalPointers. On failure: null, and
  // `error` holds the reason: the loader's own text (which names the file), or
  // "no entry point [setGlobalPointers] in shared library [<path>]".
  static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);

  // Whether the shared object at `path` is loaded in this process now (by anyone); it is not
  // loaded by asking.
  static bool isResident(const std::string& path);

  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The command function "ZDX_" + type, or null with
  // "no entry point [ZDX_<type>] in shared library [<path>]" in `error` (also once closed).
  SectionCommandFunction sectionCommand(const std::string& type, std::string& error) const;

  // Calls setGlobalPointers with the error stream in position 1, the readers in positions 5, 6 and
  // 21, and null in every other position. The stream and the readers must stay valid for as long
  // as the plug-in may write or read, or until the next bind. Does nothing once closed.
  void bind(OutputStream& errorStream, ReadIntsFunction readInts, ReadDoublesFunction readDoubles,
            RemainingArgsFunction remainingArgs);

  // Unloads the library (dlclose); further calls do nothing. The destructor closes too.
  void close();
  bool isOpen() const { return handle != nullptr; }
  const std::string& path() const { return file; }

 private:
  PluginLibrary(std::string path, void* handle, SetGlobalPointersFunction setGlobalPointers);

  std::string file;
  void* handle;
  SetGlobalPointersFunction setGlobalPointers;
};

}  // namespace zdx
