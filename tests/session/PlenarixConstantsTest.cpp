/*
 * Checks how the words of a section command are screened before the plug-in sees odd constants.
 * Words that can't be read as numbers give a refusal naming the first of them, while readable but
 * senseless values give warnings and no refusal. Both answers come back together in one
 * ConstantsCheck, and in the refusal cases the warnings stay empty.
 */
#include "host/session/PlenarixConstants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zdx::session {
namespace {

using Lines = std::vector<std::string>;

TEST(PlenarixConstants, WarnsOncePerConstantThatCannotBeMeant) {
  struct Row {
    const char* name;
    // The words run tag, E1, E2, nu, G, h and an optional rho. The first row therefore reads tag
    // 1, E1 181, E2 10.3, nu 0.28, G 7.17, h 1 and rho 1.6.
    Lines words;
    // Each warning starts with the tag and quotes the word as it was typed, so "-0.0" is not shown
    // as 0.
    Lines warnings;
  };
  // E1, E2, G and h must be greater than zero, so both 0 and -0.0 warn. Rho only has to be
  // non-negative, so "-0" passes, and nu may have either sign. A typed "inf" is called infinite,
  // but "1e400" is beyond the largest double, about 1.8e308, and is reported as an overflow. At
  // the other end "1e-400" is too small for a double and reads as 0, which the message adds
  // because the word itself looks positive.
  const Row rows[] = {
      {"graphite/epoxy, sound", {"1", "181", "10.3", "0.28", "7.17", "1", "1.6"}, {}},
      {"no rho, sound", {"7", "30", "12", "0.25", "5", "0.2"}, {}},
      {"negative zero rho is not negative", {"7", "30", "12", "0.25", "5", "0.2", "-0"}, {}},
      {"nu may be negative", {"7", "30", "12", "-0.5", "5", "0.2"}, {}},
      {"nan", {"1", "nan", "12", "0.25", "5", "0.2"}, {"section 1: E1 \"nan\" is not a number (NaN)"}},
      {"negative nan", {"1", "30", "-nan", "0.25", "5", "0.2"}, {"section 1: E2 \"-nan\" is not a number (NaN)"}},
      {"nan nu", {"1", "30", "12", "NaN", "5", "0.2"}, {"section 1: nu \"NaN\" is not a number (NaN)"}},
      {"infinite G", {"1", "30", "12", "0.25", "inf", "0.2"}, {"section 1: G \"inf\" is infinite"}},
      {"infinite rho",
       {"1", "30", "12", "0.25", "5", "0.2", "-Infinity"},
       {"section 1: rho \"-Infinity\" is infinite"}},
      {"overflow",
       {"1", "1e400", "12", "0.25", "5", "0.2"},
       {"section 1: E1 \"1e400\" overflowed to infinity while being read"}},
      {"hexadecimal overflow",
       {"1", "30", "12", "0.25", "5", "-0x1p2000"},
       {"section 1: h \"-0x1p2000\" overflowed to infinity while being read"}},
      {"underflow to zero",
       {"1", "30", "12", "0.25", "1e-400", "0.2"},
       {"section 1: G \"1e-400\" is not positive (it reads as 0)"}},
      {"E1 zero", {"1", "0", "12", "0.25", "5", "0.2"}, {"section 1: E1 \"0\" is not positive"}},
      {"E2 negative", {"1", "30", "-12", "0.25", "5", "0.2"}, {"section 1: E2 \"-12\" is not positive"}},
      {"G negative zero", {"1", "30", "12", "0.25", "-0.0", "0.2"}, {"section 1: G \"-0.0\" is not positive"}},
      {"h negative", {"-3", "30", "12", "0.25", "5", "-0.2"}, {"section -3: h \"-0.2\" is not positive"}},
      {"rho negative", {"1", "30", "12", "0.25", "5", "0.2", "-2.4"}, {"section 1: rho \"-2.4\" is negative"}},
      {"nu 1, equal moduli",
       {"1", "30", "30", "1", "5", "0.2"},
       {"section 1: nu \"1\" with E2/E1 = 1 gives 1 - nu^2*E2/E1 = 0, not positive: no positive-definite membrane stiffness"}},
      {"nu -1, equal moduli",
       {"1", "30", "30", "-1", "5", "0.2"},
       {"section 1: nu \"-1\" with E2/E1 = 1 gives 1 - nu^2*E2/E1 = 0, not positive: no positive-definite membrane stiffness"}},
      // nu may exceed 1 when E2 < E1: nu^2 * E2 / E1 = 4 * 0.2 = 0.8.
      {"nu 2 with E2/E1 = 0.2 is sound", {"1", "50", "10", "2", "5", "0.2"}, {}},
      {"nu 0.5 with E2/E1 = 4 is not",
       {"1", "10", "40", "0.5", "5", "0.2"},
       {"section 1: nu \"0.5\" with E2/E1 = 4 gives 1 - nu^2*E2/E1 = 0, not positive: no positive-definite membrane stiffness"}},
      {"nu 0.6 with E2/E1 = 4",
       {"1", "10", "40", "0.6", "5", "0.2"},
       {"section 1: nu \"0.6\" with E2/E1 = 4 gives 1 - nu^2*E2/E1 = -0.43999999999999995, not positive: no positive-definite membrane stiffness"}},
      {"one word left",
       {"1", "30", "12", "0.25", "5", "0.2", "2.4", "9"},
       {"section 1: 1 word after rho not read: \"9\""}},
      {"words left, any words",
       {"1", "30", "12", "0.25", "5", "0.2", "2.4", "x", "-y"},
       {"section 1: 2 words after rho not read: \"x -y\""}},
      {"several at once, in word order",
       {"4", "0", "nan", "0.25", "-5", "0", "-1", "extra"},
       {"section 4: E1 \"0\" is not positive", "section 4: E2 \"nan\" is not a number (NaN)",
        "section 4: G \"-5\" is not positive", "section 4: h \"0\" is not positive",
        "section 4: rho \"-1\" is negative", "section 4: 1 word after rho not read: \"extra\""}},
      // Without positive moduli the membrane condition is not asked: E1 already has its line.
      {"E1 zero, nu 1", {"1", "0", "12", "1", "5", "0.2"}, {"section 1: E1 \"0\" is not positive"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The membrane condition needs 1 - nu^2*E2/E1 above zero, and zero itself fails: nu 0.5 with
    // ratio 4 gives 1 - 0.25 * 4 = 0. For nu 0.6 the exact result is 1 - 0.36 * 4 = -0.44, but the
    // message prints the double in full as -0.43999999999999995, so a change in the order of the
    // arithmetic or in the number format can break that row.
    const ConstantsCheck check = checkPlenarixConstants(row.words);
    // The comparison includes order: warnings follow the order of the words, and the line about
    // leftover words comes last.
    EXPECT_EQ(check.warnings, row.warnings);
    // NaN, infinities and negative values are all readable numbers, so none of these rows may be
    // refused.
    EXPECT_EQ(check.refusal, "");
  }
}

TEST(PlenarixConstants, NamesTheWordThePlugInRefuses) {
  struct Row {
    const char* name;
    Lines words;
    std::string refusal;
  };
  // Six words are the minimum, so five or none give no refusal here. A bad tag can't be used as a
  // prefix, which is why those messages begin with "section:" alone. A word must be a number from
  // its first character to its last: "1,2", "2.4kg", " 30" and the empty word all fail.
  const Row rows[] = {
      {"too few words: the plug-in's usage line says it all", {"1", "30", "12", "0.25", "5"}, ""},
      {"no words", {}, ""},
      {"tag", {"x", "30", "12", "0.25", "5", "0.2"}, "section: the tag \"x\" is not an integer"},
      {"fractional tag", {"1.5", "30", "12", "0.25", "5", "0.2"}, "section: the tag \"1.5\" is not an integer"},
      {"E2", {"7", "30", "1,2", "0.25", "5", "0.2"}, "section 7: E2 \"1,2\" is not a number"},
      {"first bad word wins", {"7", "30", "12", "a", "b", "0.2", "2.4"}, "section 7: nu \"a\" is not a number"},
      {"rho", {"7", "30", "12", "0.25", "5", "0.2", "2.4kg"}, "section 7: rho \"2.4kg\" is not a number"},
      {"a leading blank", {"7", " 30", "12", "0.25", "5", "0.2"}, "section 7: E1 \" 30\" is not a number"},
      {"empty word", {"7", "30", "12", "", "5", "0.2"}, "section 7: nu \"\" is not a number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ConstantsCheck check = checkPlenarixConstants(row.words);
    // Only the first unreadable word is named: with "a" for nu and "b" for G, the message speaks
    // of nu.
    EXPECT_EQ(check.refusal, row.refusal);
    EXPECT_TRUE(check.warnings.empty());
  }
}

TEST(PlenarixConstants, WordsAfterRhoAreNotRead) {
  // The eighth word and later are never read by the plug-in, so a bad one there is left over, not
  // refused.
  const ConstantsCheck check = checkPlenarixConstants({"7", "30", "12", "0.25", "5", "0.2", "2.4", "oops"});
  EXPECT_EQ(check.refusal, "");
  // The same word in rho's place, one position earlier, would be refused, as "2.4kg" is above.
  EXPECT_EQ(check.warnings, Lines{"section 7: 1 word after rho not read: \"oops\""});
}

}  // namespace
}  // namespace zdx::session
