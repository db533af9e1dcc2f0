/*
 * Finds a column by exact, case-sensitive linear search: "time" gives 0, "N11" gives 9.
 */
#include "host/history/Columns.h"

namespace zdx::history {

int columnIndex(std::string_view name) {
  for (std::size_t i = 0; i < columnNames.size(); ++i) {
    if (columnNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zdx::history
