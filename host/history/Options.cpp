#include "host/history/Options.h"

#include <cmath>

#include "host/Format.h"

namespace zdx::history {

std::string iterationsProblem(const std::string& option, long long count, const std::string& given) {
  if (count < 1) return option + " must be at least 1, but got " + zdx::quoted(given);
  if (count > mostIterations) {
    return option + " must be at most " + std::to_string(mostIterations) + ", but got " + zdx::quoted(given);
  }
  return {};
}

std::string toleranceProblem(const std::string& option, double absolute, double relative, const std::string& given) {
  if (!(absolute >= 0.0) || !(relative >= 0.0) || !std::isfinite(absolute) || !std::isfinite(relative)) {
    return option + ": the tolerances must be finite and not negative, but got " + zdx::quoted(given);
  }
  return {};
}

}  // namespace zdx::history
