/*
 * Checks what binding the plug-in to a host writes and replaces, and how the library answers a
 * lookup that finds no entry point. The fixture has already bound the plug-in once before each
 * test body, so a test starts from that first binding and adds its own. Expected output is
 * compared call by call, which also fixes how the text is split between stream calls.
 */
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace plugintest {
namespace {

using zdx::StreamCall;

std::vector<StreamCall> bindingLines(RemainingArgsFunction counter, int remaining) {
  return {
      {"write", {"text", "global pointers passed\n"}},
      {"write", {"text", "pointer:   "}},
      {"write", {"pointer", zdx::formatPointer(reinterpret_cast<const void*>(counter))}},
      {"write", {"text", "\n"}},
      {"write", {"text", "points to: "}},
      {"write", {"int", std::to_string(remaining)}},
      {"write", {"text", "\n"}},
  };
}

using Binding = PluginTest;

TEST_F(Binding, WritesThreeLinesWithTheCounterAndItsCount) {
  // SetUp bound with no current command: the counter answered 0.
  EXPECT_EQ(bindingCalls, bindingLines(zdx::remainingArgs, 0));

  // None of the three active words has been read yet, so the counter answers 3 where the fixture's
  // binding got 0.
  zdx::CommandWords hostWords({"a", "b", "c"});
  hostWords.activate();
  library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
  EXPECT_EQ(stream.calls(), bindingLines(zdx::remainingArgs, 3));
  EXPECT_EQ(stream.written(), "global pointers passed\npointer:   " +
                                  zdx::formatPointer(reinterpret_cast<const void*>(zdx::remainingArgs)) +
                                  "\npoints to: 3\n");
  // Counting reads no word.
  EXPECT_EQ(hostWords.remaining(), 3);
}

// A second host's readers: a fixed command "42 1 2 3 4 5 6", counting what the plug-in asks for.
struct OtherHost {
  // Static because the readers are handed over as plain function pointers, which carry no object.
  // Nothing resets these, so they count over the whole process.
  static inline int intCalls = 0;
  static inline int lastIntCount = 0;
  static inline int doubleCalls = 0;
  static inline int lastDoubleCount = 0;

  static int readInts(int* count, int* values) {
    ++intCalls;
    lastIntCount = *count;
    for (int i = 0; i < *count; ++i) values[i] = 42;
    return 0;
  }
  // Each position gets its own value, 1 to 6, so a mixed-up order shows: the fifth and sixth give
  // 5 * 6 = 30 as the area density.
  static int readDoubles(int* count, double* values) {
    ++doubleCalls;
    lastDoubleCount = *count;
    for (int i = 0; i < *count; ++i) values[i] = i + 1.0;
    return 0;
  }
  // Differs from the seven words the host has active, so the count written tells which counter was
  // asked.
  static int remainingArgs() { return 9; }
};

TEST_F(Binding, SecondBindingReplacesTheStreamAndAllThreeReaders) {
  zdx::CapturingStream other;
  zdx::CommandWords hostWords({"7", "30", "12", "0.25", "5", "0.2", "2.4"});
  hostWords.activate();
  library->bind(other, OtherHost::readInts, OtherHost::readDoubles, OtherHost::remainingArgs);
  EXPECT_EQ(other.calls(), bindingLines(OtherHost::remainingArgs, 9));

  auto section = std::unique_ptr<zdx::Section>(zdx::asSection(command()));
  ASSERT_NE(section, nullptr);
  // The banner went to the new stream; the first one heard nothing since.
  EXPECT_EQ(other.calls().back(), (StreamCall{"write", {"text", banner}}));
  EXPECT_TRUE(stream.calls().empty());
  // The words came from the new readers, none from the host's current command.
  EXPECT_EQ(OtherHost::intCalls, 1);
  EXPECT_EQ(OtherHost::lastIntCount, 1);
  EXPECT_EQ(OtherHost::doubleCalls, 1);
  EXPECT_EQ(OtherHost::lastDoubleCount, 6);
  // A single read through the earlier readers would have lowered this from 7.
  EXPECT_EQ(hostWords.remaining(), 7);
  EXPECT_EQ(section->getTag(), 42);
  EXPECT_TRUE(sameBits(section->getAreaDensity(), 5.0 * 6.0));  // h 5, rho 6

  section.reset();
  // `other` is local to this test, so the plug-in is pointed back at the fixture's stream before
  // `other` is destroyed.
  library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
}

TEST_F(Binding, MissingSectionTypeNamesTheEntryPointAndTheFile) {
  std::string error;
  EXPECT_EQ(library->sectionCommand("Nothing", error), nullptr);
  EXPECT_EQ(error, "no entry point [ZDX_Nothing] in shared library [" + pluginFile + "]");
  // The exports are found by their undecorated names only.
  EXPECT_EQ(library->sectionCommand("plenarix", error), nullptr);
  // The second failure replaces the text of the first rather than adding to it.
  EXPECT_EQ(error, "no entry point [ZDX_plenarix] in shared library [" + pluginFile + "]");
}

TEST_F(Binding, ClosedLibraryOffersNoEntryPoint) {
  library->close();
  EXPECT_FALSE(library->isOpen());
  std::string error;
  EXPECT_EQ(library->sectionCommand("Plenarix", error), nullptr);
  EXPECT_EQ(error, "no entry point [ZDX_Plenarix] in shared library [" + pluginFile + "]");
}

}  // namespace
}  // namespace plugintest
