#include "host/driver/CommandTable.h"

namespace zdx::driver {

// A new family of commands adds one line here (and its .cpp to CMakeLists.txt).
const std::vector<CommandFamily>& commandFamilies() {
  static const std::vector<CommandFamily> all = {
      sectionCommands, recorderCommands, databaseCommands, modelCommands, historyCommands,
  };
  return all;
}

}  // namespace zdx::driver
