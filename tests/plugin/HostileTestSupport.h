// Shared pieces of the hostile-host tests: a fixture that loads the plug-in without binding it, the
// section's formulas for comparison, and small readers of what the plug-in hands back.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "fuzz/SectionModel.h"
#include "host/Format.h"

namespace plugintest {

// Equal bits, except that any NaN matches any NaN: for results of arithmetic, where which of two
// NaN operands survives is the processor's choice.
inline ::testing::AssertionResult sameValue(double actual, double expected) {
  if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
  return sameBits(actual, expected);
}

// The plug-in loaded but not bound: what a host that calls out of order meets. TearDown unloads it
// and checks that it went away.
class UnboundPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(zdx::PluginLibrary::isResident(pluginFile)) << "the plug-in is still loaded";
    std::string error;
    library = zdx::PluginLibrary::open(pluginFile, error);
    ASSERT_NE(library, nullptr) << error;
    command = library->sectionCommand("Plenarix", error);
    ASSERT_NE(command, nullptr) << error;
    zdx::CommandWords::deactivate();
  }

  void TearDown() override {
    zdx::CommandWords::deactivate();
    library.reset();
    EXPECT_FALSE(zdx::PluginLibrary::isResident(pluginFile)) << "closing the plug-in did not unload it";
  }

  // The plug-in's own setGlobalPointers, for calls that the loader's bind does not make (a null
  // error stream).
  SetGlobalPointersFunction exportedBinding() const {
    void* handle = dlopen(pluginFile.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto* function = reinterpret_cast<SetGlobalPointersFunction>(dlsym(handle, "setGlobalPointers"));
    dlclose(handle);  // the library stays loaded by `library`
    return function;
  }

  std::unique_ptr<zdx::Section> run(std::vector<std::string> commandWords) {
    words.reset(std::move(commandWords));
    words.activate();
    return std::unique_ptr<zdx::Section>(zdx::asSection(command()));
  }

  zdx::CapturingStream stream;
  zdx::CommandWords words;
  std::unique_ptr<zdx::PluginLibrary> library;
  SectionCommandFunction command = nullptr;
};

// The binding's three lines for `counter` answering `remaining`.
inline std::string bindingText(const void* counter, int remaining) {
  return "global pointers passed\npointer:   " + zdx::formatPointer(counter) +
         "\npoints to: " + std::to_string(remaining) + "\n";
}

// The entries of a Vector or Matrix handed back by the plug-in (a matrix in storage order).
inline std::vector<double> matrixEntriesOf(const Matrix& m) {
  return m.elementCount > 0 ? std::vector<double>(m.data, m.data + m.elementCount) : std::vector<double>();
}

// The value a recorded response holds, flattened by its value holder.
inline std::vector<double> heldValues(zdx::ResponseView& response) {
  const Vector* flat = response.information().asVector();
  return flat != nullptr ? entriesOf(*flat) : std::vector<double>();
}

// Checks every resultant and tangent entry of `section` against the formulas for `constants`.
inline void expectFormulas(zdx::Section& section, const plenarix::fuzz::SectionConstants& constants,
                           const std::vector<double>& strain) {
  const auto s = plenarix::fuzz::expectedResultant(constants, strain);
  const Vector& resultant = section.getResultant();
  ASSERT_EQ(resultant.size, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(sameValue(resultant(i), s[static_cast<std::size_t>(i)])) << "resultant " << i;
  }
  const auto K = plenarix::fuzz::expectedTangent(constants);
  const Matrix& tangent = section.getSectionTangent();
  ASSERT_EQ(tangent.elementCount, 64);
  for (int n = 0; n < 64; ++n) {
    EXPECT_TRUE(sameValue(tangent.data[n], K[static_cast<std::size_t>(n)])) << "tangent entry " << n;
  }
}

}  // namespace plugintest
