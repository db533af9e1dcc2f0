// The error of a failing script command.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/Format.h"

namespace zdx::session {

// Thrown by the driver's operations with the whole message the script sees, which begins with the
// command ("sec trial: expected a number but got \"x\""). The interpreter turns it into a Tcl error.
class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& message) : std::runtime_error(message) {}
  // With the words of the error code the script sees in $errorCode (else "ZDXHOST").
  ScriptError(const std::string& message, std::vector<std::string> code)
      : std::runtime_error(message), words(std::move(code)) {}

  const std::vector<std::string>& code() const { return words; }

 private:
  std::vector<std::string> words;
};

}  // namespace zdx::session
