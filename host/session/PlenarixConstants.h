// The driver's own reading of the words of a "section Plenarix" command: which constants the
// section is made with that cannot be meant, and which word the plug-in will refuse.
//
// The plug-in itself takes every number it can read, unchanged (as a host's plug-in must), so a
// NaN modulus or a Poisson's ratio without a positive-definite stiffness gives a section whose
// every answer is NaN, infinite or indefinite without a word. This check says so up front.
#pragma once

#include <string>
#include <vector>

namespace zdx::session {

struct ConstantsCheck {
  // One line per constant that cannot be meant, in the order of the words, each naming the
  // section's tag and the word: `section 7: E1 "0" is not positive`. Empty when the plug-in will
  // refuse the words (then `refusal` says why) or when every constant is sound.
  std::vector<std::string> warnings;
  // When the plug-in will make no section from the words because one of them does not read as a
  // number: the line naming that word (`section 7: E2 "x" is not a number`); otherwise empty.
  std::string refusal;
};

// `words` are the words after "section Plenarix": TAG E1 E2 nu G h ?rho?, read as the plug-in
// reads them (the tag as an int, then up to six numbers; later words are not read). Warned about:
// a NaN or infinite constant (and a number that overflowed to infinity while being read), E1, E2,
// G or h not positive, nu with 1 - nu*(E2/E1)*nu not positive (no positive-definite membrane
// stiffness; evaluated in the plug-in's own order), rho negative, and words left after the
// constants.
ConstantsCheck checkPlenarixConstants(const std::vector<std::string>& words);

}  // namespace zdx::session
