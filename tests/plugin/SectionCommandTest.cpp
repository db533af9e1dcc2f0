/*
 * Runs the plug-in's section command on lists of words and checks whether a section is made, which
 * messages reach the bound stream and how many words stay unread. The fixture is the plain loading
 * one, so the banner is still pending when a test starts: a test either spends it first with
 * passBanner or expects it in the output. The banner belongs to one load of the library, so
 * reloading brings it back. Sections made here must be gone before the library closes.
 */
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace plugintest {
namespace {

using zdx::StreamCall;

using SectionCommand = PluginTest;

// What describe writes for the given constants, the density as rhoH / h.
std::string description(const std::vector<double>& c, double rhoH) {
  // The first label is indented by three spaces and the others by two, because the heading itself
  // ends in a newline and a space. Density is computed as rhoH / h, as dividing 0.2 * 2.4 by 0.2
  // need not give back the exact bits of 2.4. It needs a nonzero h.
  return "Plenarix: \n   Young's Modulus E1 = " + zdx::formatDouble(c[0]) +
         "\n  Young's Modulus E2 = " + zdx::formatDouble(c[1]) +
         "\n  Poisson's Ratio nu = " + zdx::formatDouble(c[2]) + "\n  Shear Modulus = " + zdx::formatDouble(c[3]) +
         "\n  Thickness h = " + zdx::formatDouble(c[4]) + "\n  Density rho = " + zdx::formatDouble(rhoH / c[4]) +
         "\n";
}

// The word count is checked first, then the tag, then the numbers, and the first failure ends the
// command with its own message. Values are not checked for range: negative moduli and a negative
// density still make a section.
TEST_F(SectionCommand, WordCountsAndBadWords) {
  passBanner();
  const std::string insufficient = std::string("WARNING insufficient arguments\n") + usage;
  const struct {
    const char* name;
    std::vector<std::string> words;
    bool made;
    std::string messages;
    // Shows how far reading got. Too few words or a bad tag consume nothing. A bad number consumes
    // only the tag: seven words with "abc" in fourth place leave 6, so the good 30 and 12 before
    // it count as unread too.
    int remainingAfter;
    std::vector<double> constants;  // E1, E2, nu, G, h of the section made
    // The product h * rho, compared bit for bit, so each row writes it as the same multiplication.
    double areaDensity;
  } rows[] = {
      {"no words", {}, false, insufficient, 0, {}, 0.0},
      {"five words: nothing read", {"7", "30", "12", "0.25", "5"}, false, insufficient, 5, {}, 0.0},
      {"six words: rho 0", {"7", "30", "12", "0.25", "5", "0.2"}, true, "", 0, {30, 12, 0.25, 5, 0.2}, 0.2 * 0.0},
      {"seven words: rho read",
       {"7", "30", "12", "0.25", "5", "0.2", "2.4"},
       true,
       "",
       0,
       {30, 12, 0.25, 5, 0.2},
       0.2 * 2.4},
      {"eight words: the eighth left unread",
       {"7", "30", "12", "0.25", "5", "0.2", "2.4", "junk"},
       true,
       "",
       1,
       {30, 12, 0.25, 5, 0.2},
       0.2 * 2.4},
      {"negative constants passed unchanged",
       {"-3", "-1", "2", "-0.5", "0", "3", "-2"},
       true,
       "",
       0,
       {-1, 2, -0.5, 0, 3},
       3.0 * -2.0},
      {"tag not a number",
       {"x", "30", "12", "0.25", "5", "0.2", "2.4"},
       false,
       "WARNING invalid tag\n",
       7,
       {},
       0.0},
      {"tag not an integer", {"7.5", "30", "12", "0.25", "5", "0.2"}, false, "WARNING invalid tag\n", 6, {}, 0.0},
      {"number word bad",
       {"7", "30", "12", "abc", "5", "0.2", "2.4"},
       false,
       "WARNING invalid double values\n",
       6,
       {},
       0.0},
      {"rho word bad",
       {"7", "30", "12", "0.25", "5", "0.2", "rho"},
       false,
       "WARNING invalid double values\n",
       6,
       {},
       0.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    stream.clear();
    auto section = make(row.words);
    EXPECT_EQ(section != nullptr, row.made);
    // Each message is one text write.
    std::vector<StreamCall> expectedCalls;
    // Splits the expected text after each newline: the insufficient message becomes the warning
    // line and the usage line. Every message in the table must end in a newline, since the search
    // relies on finding one to advance.
    for (std::size_t start = 0; start < row.messages.size();) {
      const std::size_t end = row.messages.find('\n', start) + 1;
      expectedCalls.push_back({"write", {"text", row.messages.substr(start, end - start)}});
      start = end;
    }
    EXPECT_EQ(stream.calls(), expectedCalls);
    EXPECT_EQ(words.remaining(), row.remainingAfter);
    // Rows that make no section have no constants, so the checks below would index an empty list.
    if (!section) continue;
    EXPECT_EQ(section->getTag(), std::stoi(row.words[0]));
    EXPECT_TRUE(sameBits(section->getAreaDensity(), row.areaDensity));
    zdx::CapturingStream out;
    section->describe(out, 0);
    EXPECT_EQ(out.written(), description(row.constants, row.areaDensity));
  }
}

// The banner comes out before the words are counted, so even a failing first call writes it, ahead
// of the warning.
TEST_F(SectionCommand, BannerOnTheFirstCallEvenWhenItFails) {
  auto none = make({"1", "2", "3", "4", "5"});
  EXPECT_EQ(none, nullptr);
  const std::vector<StreamCall> first = {
      {"write", {"text", banner}},
      {"write", {"text", "WARNING insufficient arguments\n"}},
      {"write", {"text", usage}},
  };
  EXPECT_EQ(stream.calls(), first);

  stream.clear();
  auto section = make(workedExample);
  ASSERT_NE(section, nullptr);
  // Six words pass the count check, so the bad tag is the only thing left to report, and no second
  // banner appears.
  auto again = make({"x", "1", "2", "3", "4", "5"});
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(stream.written(), "WARNING invalid tag\n");
}

TEST_F(SectionCommand, BannerAloneOnASuccessfulFirstCall) {
  auto section = make(workedExample);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(stream.calls(), (std::vector<StreamCall>{{"write", {"text", banner}}}));
}

// Two calls in one load give one banner; a fresh load gives another. This shows that the "already
// written" state lives inside the library and goes away with it.
TEST_F(SectionCommand, BannerAgainAfterTheLibraryIsReloaded) {
  make({});
  make({});
  EXPECT_EQ(stream.written(), std::string(banner) + "WARNING insufficient arguments\n" + usage +
                                  "WARNING insufficient arguments\n" + usage);

  // Neither call above made a section, so no plug-in object is alive when the library closes.
  library.reset();
  // If the library stayed resident, the load below would reuse its old state and the banner check
  // would mean nothing.
  ASSERT_FALSE(zdx::PluginLibrary::isResident(pluginFile)) << "closing the plug-in did not unload it";
  stream.clear();
  // Binds the stream again as well, which the newly loaded library needs before it can write a
  // message.
  load();
  make({});
  EXPECT_EQ(stream.written(), std::string(banner) + "WARNING insufficient arguments\n" + usage);
}

// Both sections are alive at once, so different addresses prove separate objects even though the
// words, tag included, are the same.
TEST_F(SectionCommand, EachCallMakesANewSectionOwnedByTheHost) {
  passBanner();
  auto a = make(workedExample);
  auto b = make(workedExample);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(stream.written(), "");
}

}  // namespace
}  // namespace plugintest
