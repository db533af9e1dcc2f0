// The limits of a history's options and their messages, written once for every front end. Each
// message names the option as the front end that asks spells it (`-iterations` in a script).
#pragma once

#include <string>

namespace zdx::history {

// The most Newton corrections a step may be allowed: beyond it a step that does not converge
// would run for hours before it is reported.
inline constexpr long long mostIterations = 1000000;

// Empty when `count` is a sound number of corrections per step (1 to mostIterations); else the
// reason, naming the option `option` and the given word `given`:
// `-iterations must be at least 1, but got "0"`.
std::string iterationsProblem(const std::string& option, long long count, const std::string& given);

// Empty when both tolerances are finite and not negative; else the reason, naming `option`.
std::string toleranceProblem(const std::string& option, double absolute, double relative, const std::string& given);

}  // namespace zdx::history
