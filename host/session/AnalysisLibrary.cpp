/*
 * Loads the analysis library on the first request and hands the same Analysis to later callers.
 * One mutex guards the cached pointer, so threads asking at the same time load it once. A failed
 * attempt leaves the pointer null, so a later call tries again with the file it names.
 */
#include <dlfcn.h>

#include <mutex>

#include "host/Format.h"
#include "host/session/ModelEngine.h"

namespace zdx::session {
namespace {

Analysis* loaded = nullptr;
std::mutex loading;

}  // namespace

Analysis& loadAnalysis(const std::string& file) {
  const std::lock_guard<std::mutex> lock(loading);
  // Once an analysis is loaded, `file` is not looked at, even when it names another library.
  if (loaded != nullptr) return *loaded;
  if (file.empty()) throw ModelError("no analysis library is known to this program");
  // Its symbols stay its own: the library carries its own copies of the shared types.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() forgets an error once read, so its single answer serves both the test and the
    // message.
    const char* reason = dlerror();
    throw ModelError("cannot load the analysis library " + zdx::quoted(file) + ": " +
                     (reason != nullptr ? reason : "unknown reason"));
  }
  void* symbol = dlsym(handle, analysisFactoryName);
  if (symbol == nullptr) {
    dlclose(handle);
    throw ModelError("the analysis library " + zdx::quoted(file) + " has no " + analysisFactoryName);
  }
  const auto factory = reinterpret_cast<AnalysisFactory>(symbol);
  Analysis* analysis = factory();
  if (analysis == nullptr) {
    dlclose(handle);
    throw ModelError("the analysis library " + zdx::quoted(file) + " gave no analysis");
  }
  loaded = analysis;
  return *loaded;
}

Analysis* loadedAnalysis() {
  const std::lock_guard<std::mutex> lock(loading);
  return loaded;
}

}  // namespace zdx::session
