/*
 * Opens a shared object with dlopen, finds its entry points by name and holds the handle until it
 * is closed. open hands out an object only once setGlobalPointers is found, so the later methods
 * need to test only for the null handle that close leaves behind. A failed open or sectionCommand
 * returns null with a text in error, and success clears that text.
 */
#include "host/PluginLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace zdx {
namespace {

std::string missingEntryPoint(const std::string& symbol, const std::string& path) {
  return "no entry point [" + symbol + "] in shared library [" + path + "]";
}

// The loader's text for the last failure, naming the file even where the loader does not.
std::string loaderError(const std::string& path) {
  // dlerror clears the pending text as it returns it, so it is called once and the result copied
  // into a string before another dl call can replace it.
  const char* reason = dlerror();
  std::string text = reason ? reason : "cannot load shared library";
  if (text.find(path) == std::string::npos) text = path + ": " + text;
  return text;
}

// A symbol of the library as a function pointer; null when it is not there.
template <class Function>
Function lookUp(void* handle, const char* symbol) {
  dlerror();
  void* address = dlsym(handle, symbol);
  return reinterpret_cast<Function>(address);
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
  dlerror();
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the open
  // instead of a later call into the plug-in.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = loaderError(path);
    return nullptr;
  }
  const auto setGlobalPointers = lookUp<SetGlobalPointersFunction>(handle, "setGlobalPointers");
  if (setGlobalPointers == nullptr) {
    // No PluginLibrary owns the handle yet, so this path has to release it itself.
    dlclose(handle);
    error = missingEntryPoint("setGlobalPointers", path);
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, handle, setGlobalPointers));
}

bool PluginLibrary::isResident(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) {
    dlerror();
    return false;
  }
  // RTLD_NOLOAD still counts a reference; give it back.
  dlclose(handle);
  return true;
}

PluginLibrary::PluginLibrary(std::string path, void* opened, SetGlobalPointersFunction binder)
    : file(std::move(path)), handle(opened), setGlobalPointers(binder) {}

PluginLibrary::~PluginLibrary() { close(); }

SectionCommandFunction PluginLibrary::sectionCommand(const std::string& type, std::string& error) const {
  const std::string symbol = "ZDX_" + type;
  // With a null handle dlsym is skipped: glibc takes null as RTLD_DEFAULT and would search the
  // whole process for the name.
  const auto command = handle ? lookUp<SectionCommandFunction>(handle, symbol.c_str()) : nullptr;
  if (command == nullptr) {
    error = missingEntryPoint(symbol, file);
    return nullptr;
  }
  error.clear();
  return command;
}

void PluginLibrary::bind(OutputStream& errorStream, ReadIntsFunction readInts, ReadDoublesFunction readDoubles,
                         RemainingArgsFunction remainingArgs) {
  if (handle == nullptr) return;
  setGlobalPointers(&errorStream, nullptr, nullptr, nullptr, readInts, readDoubles, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, remainingArgs);
}

void PluginLibrary::close() {
  if (handle == nullptr) return;
  dlclose(handle);
  // The null handle marks the object closed, so the destructor's own call after an explicit close
  // releases nothing twice.
  handle = nullptr;
  setGlobalPointers = nullptr;
}

}  // namespace zdx
