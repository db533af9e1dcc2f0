// The plug-in as a host holds it: the shared object opened and bound, and sections made by its
// command function from the words of a section command.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/CommandWords.h"
#include "host/PluginInterfaces.h"
#include "host/PluginLibrary.h"

namespace bench {

// An output stream that keeps nothing: where the plug-in's messages go while it is measured.
class DiscardingStream : public OutputStream {
 public:
  int setPrecision(int) override { return 0; }
  int setFloatFormat(FloatFormat) override { return 0; }
  int valueTag(const char*, const char*) override { return 0; }
  int openTag(const char*) override { return 0; }
  int closeTag() override { return 0; }
  int addAttribute(const char*, const char*) override { return 0; }
  int addAttribute(const char*, int) override { return 0; }
  int addAttribute(const char*, double) override { return 0; }
  OutputStream& write(const char*, int) override { return *this; }
  OutputStream& write(double) override { return *this; }
  OutputStream& write(int) override { return *this; }
  OutputStream& write(const void*) override { return *this; }
  OutputStream& write(const char*) override { return *this; }
  int flush() override { return 0; }
};

class LoadedPlugin {
 public:
  // Opens and binds the plug-in at `path`; ends the program with the loader's reason on failure.
  explicit LoadedPlugin(const std::string& path) {
    std::string error;
    library = zdx::PluginLibrary::open(path, error);
    if (!library) fail(error);
    library->bind(errors, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
    command = library->sectionCommand("Plenarix", error);
    if (command == nullptr) fail(error);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // A new section from the words after "section Plenarix", owned by the caller (delete it before
  // this object goes).
  zdx::Section* makeSection(std::vector<std::string> words) {
    zdx::CommandWords current(std::move(words));
    current.activate();
    void* made = command();
    zdx::CommandWords::deactivate();
    if (made == nullptr) fail("the section command made no section");
    return zdx::asSection(made);
  }

 private:
  [[noreturn]] static void fail(const std::string& reason) {
    std::fprintf(stderr, "plug-in: %s\n", reason.c_str());
    std::exit(2);
  }

  DiscardingStream errors;
  std::unique_ptr<zdx::PluginLibrary> library;
  SectionCommandFunction command = nullptr;
};

}  // namespace bench
