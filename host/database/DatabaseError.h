// The error of a section database that cannot do what was asked; its text says why, for a user.
#pragma once

#include <stdexcept>

namespace zdx {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zdx
