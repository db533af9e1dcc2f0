// Opens the built plug-in as a host does and drives it only through its two exports and the host's
// own declaration of the section's operation order.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/testing/CapturingStream.h"
#include "host/CommandWords.h"
#include "host/Format.h"
#include "host/PluginInterfaces.h"
#include "host/PluginLibrary.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace plugintest {

inline const std::string pluginFile = PLENARIX_PLUGIN_FILE;

inline const char* const banner = "Plenarix called from user dll\n";
inline const char* const usage = "Want: section Plenarix tag? E1? E2? ni? G? h? <rho?>\n";

inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Equal bits: the sign of a zero matters.
inline ::testing::AssertionResult sameBits(double actual, double expected) {
  if (bits(actual) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << zdx::formatDouble(actual) << " is not " << zdx::formatDouble(expected);
}

// A host Vector holding `values`.
inline Vector vectorOf(const std::vector<double>& values) {
  Vector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.size; ++i) v(i) = values[static_cast<std::size_t>(i)];
  return v;
}

inline std::vector<double> entriesOf(const Vector& v) {
  return v.size > 0 ? std::vector<double>(v.data, v.data + v.size) : std::vector<double>();
}

// One loaded plug-in per test: opened and bound to a capturing error stream in SetUp, closed in
// TearDown, which also checks that the library really went away (so the next test loads it anew).
// Tests delete every section they made before they end.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(zdx::PluginLibrary::isResident(pluginFile)) << "the plug-in is still loaded from an earlier test";
    load();
  }

  void TearDown() override {
    zdx::CommandWords::deactivate();
    library.reset();
    EXPECT_FALSE(zdx::PluginLibrary::isResident(pluginFile)) << "closing the plug-in did not unload it";
  }

  // Opens the plug-in, finds ZDX_Plenarix and binds `stream` and the word readers with no current
  // command; keeps the binding's calls in bindingCalls and clears the stream.
  void load() {
    std::string error;
    library = zdx::PluginLibrary::open(pluginFile, error);
    ASSERT_NE(library, nullptr) << error;
    command = library->sectionCommand("Plenarix", error);
    ASSERT_NE(command, nullptr) << error;
    zdx::CommandWords::deactivate();
    library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
    bindingCalls = stream.calls();
    stream.clear();
  }

  // Runs "section Plenarix <words>": the words become the current command, then ZDX_Plenarix.
  std::unique_ptr<zdx::Section> make(std::vector<std::string> commandWords) {
    words.reset(std::move(commandWords));
    words.activate();
    return std::unique_ptr<zdx::Section>(zdx::asSection(command()));
  }

  // The first command call of a load writes the banner; tests of other messages call this first.
  void passBanner() {
    make({});
    stream.clear();
  }

  // Declared before the library, so they outlive it.
  zdx::CapturingStream stream;
  zdx::CommandWords words;
  std::vector<zdx::StreamCall> bindingCalls;
  std::unique_ptr<zdx::PluginLibrary> library;
  SectionCommandFunction command = nullptr;
};

// The worked example: E1 9, E2 18, nu 0.5, G 3, h 1.
inline const std::vector<std::string> workedExample = {"1", "9", "18", "0.5", "3", "1"};

// The header a recorder of the membrane section with tag 7 receives: the two attributes and
// `responseTypes` components named "Unknown" (its component codes are all 0).
inline std::vector<zdx::StreamCall> membraneHeader(int responseTypes) {
  std::vector<zdx::StreamCall> calls = {
      {"openTag", {"SectionOutput"}},
      {"addAttribute", {"text", "secType", "ElasticMembranePlate"}},
      {"addAttribute", {"int", "secTag", "7"}},
  };
  for (int i = 0; i < responseTypes; ++i) calls.push_back({"valueTag", {"ResponseType", "Unknown"}});
  calls.push_back({"closeTag", {}});
  return calls;
}

// A loaded plug-in with one section of the worked example's constants under tag 7, made after the
// banner; the section goes before the library is closed.
class RecordedSectionTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    passBanner();
    section = make({"7", "9", "18", "0.5", "3", "1"});
    ASSERT_NE(section, nullptr);
  }
  void TearDown() override {
    section.reset();
    PluginTest::TearDown();
  }

  // createResponse with the given words, the header going to `header`; the host owns the result.
  std::unique_ptr<zdx::ResponseView> respond(std::vector<const char*> argv, int argc,
                                             zdx::CapturingStream& header) {
    argv.push_back(nullptr);
    return std::unique_ptr<zdx::ResponseView>(
        zdx::asResponseView(section->createResponse(argv.data(), argc, header)));
  }
  std::unique_ptr<zdx::ResponseView> respond(const char* keyword, zdx::CapturingStream& header) {
    return respond({keyword}, 1, header);
  }

  std::unique_ptr<zdx::Section> section;
};

}  // namespace plugintest
