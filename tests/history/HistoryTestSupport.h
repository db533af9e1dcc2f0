// The built plug-in, opened once for the whole test program as a host opens it, and sections made
// by its command function.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/testing/CapturingStream.h"
#include "host/CommandWords.h"
#include "host/PluginInterfaces.h"
#include "host/PluginLibrary.h"

namespace historytest {

inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

struct SectionDeleter {
  void operator()(zdx::Section* section) const { delete static_cast<TaggedObject*>(section); }
};
using SectionPointer = std::unique_ptr<zdx::Section, SectionDeleter>;

class Plugin {
 public:
  static Plugin& instance() {
    static Plugin plugin;
    return plugin;
  }

  // A new section from the words after "section Plenarix".
  SectionPointer make(std::vector<std::string> words) {
    zdx::CommandWords current(std::move(words));
    current.activate();
    void* made = command();
    zdx::CommandWords::deactivate();
    EXPECT_NE(made, nullptr);
    return SectionPointer(made ? zdx::asSection(made) : nullptr);
  }

 private:
  Plugin() {
    std::string error;
    library = zdx::PluginLibrary::open(PLENARIX_PLUGIN_FILE, error);
    if (!library) throw std::runtime_error(error);
    command = library->sectionCommand("Plenarix", error);
    if (command == nullptr) throw std::runtime_error(error);
    library->bind(messages, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
  }

  zdx::CapturingStream messages;
  std::unique_ptr<zdx::PluginLibrary> library;
  SectionCommandFunction command = nullptr;
};

}  // namespace historytest
