// The columns of a history's result table and the names by which a script picks a component.
#pragma once

#include <array>
#include <string_view>

namespace zdx::history {

// Deformations and resultants of a shell section, in the section's own order.
inline constexpr int componentCount = 8;
// time, the eight deformations, the eight resultants.
inline constexpr int columnCount = 1 + 2 * componentCount;

inline constexpr std::array<std::string_view, columnCount> columnNames = {
    "time", "eps11", "eps22", "gamma12", "kappa11", "kappa22", "kappa12", "gamma13", "gamma23",
    "N11",  "N22",   "N12",   "M11",     "M22",     "M12",     "Q13",     "Q23"};

// The column of `name`, or -1.
int columnIndex(std::string_view name);
// Column of the deformation (resultant) of component i, 0 <= i < componentCount.
constexpr int deformationColumn(int i) { return 1 + i; }
constexpr int resultantColumn(int i) { return 1 + componentCount + i; }
constexpr std::string_view deformationName(int i) {
  return columnNames[static_cast<std::size_t>(deformationColumn(i))];
}
constexpr std::string_view resultantName(int i) {
  return columnNames[static_cast<std::size_t>(resultantColumn(i))];
}

}  // namespace zdx::history
