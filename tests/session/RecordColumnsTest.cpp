/*
 * Checks the column names given to recorded section responses and the header lines built from
 * them. Each name joins the section's tag to a component, named by its code where that is known
 * and by its position otherwise. The names then go into a text header or a CSV header, with a time
 * column on request.
 */
#include "host/session/RecordColumns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zdx::session {
namespace {

using Names = std::vector<std::string>;

TEST(RecordColumns, NamesEveryValueBySectionAndComponent) {
  // Code 0 has no name, so these components are named by position.
  const std::vector<int> unnamed(3, 0);
  // The codes are deliberately out of order: 2, 1, 3 must give P, Mz, Vy, which shows that the
  // name follows the code and not the position.
  const std::vector<int> frame = {2, 1, 3};
  struct Row {
    const char* name;
    std::string response;
    std::vector<int> codes;
    int order;
    std::size_t count;
    Names columns;
  };
  // The value count must fit the response: the order for forces or deformations, twice the order
  // for both together with deformations first, and the order squared for a matrix. Three
  // components with two values don't fit, so the names fall back to v0 and v1.
  const Row rows[] = {
      {"forces by position", "forces", unnamed, 3, 3, {"7:s0", "7:s1", "7:s2"}},
      {"force", "force", unnamed, 3, 3, {"7:s0", "7:s1", "7:s2"}},
      {"deformations by position", "deformations", unnamed, 3, 3, {"7:e0", "7:e1", "7:e2"}},
      {"deformation", "deformation", unnamed, 3, 3, {"7:e0", "7:e1", "7:e2"}},
      {"forces by code", "forces", frame, 3, 3, {"7:P", "7:Mz", "7:Vy"}},
      {"deformations by code", "deformations", frame, 3, 3, {"7:eps", "7:kappaZ", "7:gammaY"}},
      {"codes 4 to 6 and an unknown one", "forces", {4, 5, 6, 9}, 4, 4, {"7:My", "7:Vz", "7:T", "7:s3"}},
      {"fewer codes than components", "deformations", {2}, 2, 2, {"7:eps", "7:e1"}},
      {"force and deformation", "forceAndDeformation", {2, 0}, 2, 4, {"7:eps", "7:e1", "7:P", "7:s1"}},
      {"stiffness row by row", "stiffness", unnamed, 2, 4, {"7:K(0,0)", "7:K(0,1)", "7:K(1,0)", "7:K(1,1)"}},
      {"flexibility", "flexibility", unnamed, 2, 4, {"7:F(0,0)", "7:F(0,1)", "7:F(1,0)", "7:F(1,1)"}},
      {"another response word", "strains", unnamed, 3, 2, {"7:v0", "7:v1"}},
      {"a count that does not fit", "forces", unnamed, 3, 2, {"7:v0", "7:v1"}},
      {"nothing", "forces", {}, 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(responseColumns(7, row.response, row.codes, row.order, row.count), row.columns);
  }
}

TEST(RecordColumns, EightComponentsOfAMembranePlate) {
  const Names forces = responseColumns(12, "forces", std::vector<int>(8, 0), 8, 8);
  EXPECT_EQ(forces, (Names{"12:s0", "12:s1", "12:s2", "12:s3", "12:s4", "12:s5", "12:s6", "12:s7"}));
  const Names stiffness = responseColumns(-1, "stiffness", std::vector<int>(8, 0), 8, 64);
  ASSERT_EQ(stiffness.size(), 64u);
  EXPECT_EQ(stiffness[0], "-1:K(0,0)");
  // Matrices run row by row, so row 1, column 2 of an 8 × 8 matrix is at index 10.
  EXPECT_EQ(stiffness[1 * 8 + 2], "-1:K(1,2)");
  EXPECT_EQ(stiffness[63], "-1:K(7,7)");
}

TEST(RecordColumns, HeaderLines) {
  const Names columns = {"7:s0", "7:K(0,1)", "odd,\"name\""};
  EXPECT_EQ(textHeader(columns, false), "# step 7:s0 7:K(0,1) odd,\"name\"\n");
  EXPECT_EQ(textHeader(columns, true), "# step time 7:s0 7:K(0,1) odd,\"name\"\n");
  // A comma inside a name forces quotes in CSV, and inner quotes are doubled. The text header
  // writes names unchanged.
  EXPECT_EQ(csvHeader(columns, false), "step,7:s0,\"7:K(0,1)\",\"odd,\"\"name\"\"\"\n");
  EXPECT_EQ(csvHeader({}, true), "step,time\n");
  EXPECT_EQ(textHeader({}, false), "# step\n");
}

}  // namespace
}  // namespace zdx::session
