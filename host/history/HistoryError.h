// The error of a history that cannot be built or run.
#pragma once

#include <stdexcept>
#include <string>

namespace zdx::history {

// The whole message for the user, without the name of the command that was given it: "the times do
// not increase: 1 after 2". The script layer puts its command in front.
class HistoryError : public std::runtime_error {
 public:
  explicit HistoryError(const std::string& message) : std::runtime_error(message) {}
};

// A number as the messages show it: the shortest form that reads back to the same bits.
std::string shown(double value);

}  // namespace zdx::history
