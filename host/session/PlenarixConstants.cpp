#include "host/session/PlenarixConstants.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "host/CommandWords.h"
#include "host/Format.h"
#include "host/session/ScriptError.h"

namespace zdx::session {
namespace {

// The constants in the order the plug-in reads them after the tag.
constexpr const char* constantNames[] = {"E1", "E2", "nu", "G", "h", "rho"};
constexpr std::size_t constantCount = 6;
// Fewer words than this (the tag and five numbers) and the plug-in reads none of them.
constexpr std::size_t fewestWords = 6;

struct Constant {
  const char* name;
  const std::string* word;
  double value = 0.0;
  bool overflowed = false;   // the word is finite but read as an infinity
  bool underflowed = false;  // the word is not zero but read as a zero
};

// Reads `word` as the plug-in's host reader does, noting a range error on the way.
bool readConstant(const std::string& word, Constant& constant) {
  if (!parseDoubleWord(word, constant.value)) return false;
  errno = 0;
  const double again = std::strtod(word.c_str(), nullptr);
  const bool outOfRange = errno == ERANGE;
  constant.overflowed = outOfRange && std::isinf(again);
  constant.underflowed = outOfRange && again == 0.0;
  return true;
}

std::string named(const std::string& section, const Constant& constant) {
  return section + ": " + constant.name + " " + quoted(*constant.word);
}

// The one thing wrong with a single constant, or "" when nothing is.
std::string complaint(const Constant& constant) {
  const double value = constant.value;
  const std::string name = constant.name;
  if (std::isnan(value)) return "is not a number (NaN)";
  if (constant.overflowed) return "overflowed to infinity while being read";
  if (std::isinf(value)) return "is infinite";
  const std::string readAs = constant.underflowed ? " (it reads as " + formatDouble(value) + ")" : "";
  if (name == "rho") return value < 0.0 ? "is negative" + readAs : "";
  if (name == "nu") return "";
  return value > 0.0 ? "" : "is not positive" + readAs;
}

}  // namespace

ConstantsCheck checkPlenarixConstants(const std::vector<std::string>& words) {
  ConstantsCheck check;
  // Too few words: the plug-in says so itself and reads nothing.
  if (words.size() < fewestWords) return check;
  int tag = 0;
  if (!parseIntWord(words[0], tag)) {
    check.refusal = "section: the tag " + quoted(words[0]) + " is not an integer";
    return check;
  }
  const std::string section = "section " + std::to_string(tag);

  const std::size_t read = std::min(constantCount, words.size() - 1);
  std::vector<Constant> constants;
  for (std::size_t i = 0; i < read; ++i) {
    Constant constant{constantNames[i], &words[i + 1]};
    if (!readConstant(words[i + 1], constant)) {
      // The plug-in reads all of them in one go and refuses the lot for the first bad word.
      check.refusal = named(section, constant) + " is not a number";
      return check;
    }
    constants.push_back(constant);
  }

  for (const Constant& constant : constants) {
    const std::string problem = complaint(constant);
    if (!problem.empty()) check.warnings.push_back(named(section, constant) + " " + problem);
  }

  // The membrane stiffness is positive definite only when 1 - nu * (E2 / E1) * nu > 0, with the
  // moduli themselves positive; the factor is formed as the plug-in forms it.
  const double E1 = constants[0].value;
  const double E2 = constants[1].value;
  const double nu = constants[2].value;
  if (std::isfinite(E1) && std::isfinite(E2) && std::isfinite(nu) && E1 > 0.0 && E2 > 0.0) {
    const double r = E2 / E1;
    const double c = nu * r;
    const double factor = 1 - c * nu;
    if (!(factor > 0.0)) {
      check.warnings.push_back(named(section, constants[2]) + " with E2/E1 = " + formatDouble(r) +
                               " gives 1 - nu^2*E2/E1 = " + formatDouble(factor) +
                               ", not positive: no positive-definite membrane stiffness");
    }
  }

  const std::size_t firstLeft = 1 + read;
  if (firstLeft < words.size()) {
    std::string left;
    for (std::size_t i = firstLeft; i < words.size(); ++i) {
      if (!left.empty()) left += ' ';
      left += words[i];
    }
    const std::size_t count = words.size() - firstLeft;
    check.warnings.push_back(section + ": " + std::to_string(count) + (count == 1 ? " word" : " words") +
                             " after rho not read: " + quoted(left));
  }
  return check;
}

}  // namespace zdx::session
