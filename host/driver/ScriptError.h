// The error of a failing script command.
#pragma once

#include <stdexcept>
#include <string>

namespace zdx::driver {

// Thrown by the driver's operations with the whole message the script sees, which begins with the
// command ("sec trial: expected a number but got \"x\""). The interpreter turns it into a Tcl error.
class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& message) : std::runtime_error(message) {}
};

// `text` in double quotes, for naming a bad value inside a message.
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace zdx::driver
