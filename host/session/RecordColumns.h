// The names of the columns a recorder writes: which value of which section each one holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zdx::session {

// The column names of one recorded response of the section `tag`, one per recorded value, each
// "TAG:NAME". `response` is the response word given to the recorder, `codes` the section's
// component codes (getComponentCodes), `order` its component count and `count` the number of
// values the response holds.
//
// Components are named by their codes where a code has a name (1 "kappaZ"/"Mz", 2 "eps"/"P",
// 3 "gammaY"/"Vy", 4 "kappaY"/"My", 5 "gammaZ"/"Vz", 6 "theta"/"T", the deformation name for
// deformations and the force name for forces), else by their position: e0, e1, ... for
// deformations and s0, s1, ... for resultants. "forceAndDeformation" gives the deformations, then
// the forces; "stiffness" and "flexibility" give K(i,j) and F(i,j), row by row. A response of
// another word, or one whose count does not fit its kind, gives v0, v1, ...
std::vector<std::string> responseColumns(int tag, const std::string& response, const std::vector<int>& codes,
                                         int order, std::size_t count);

// One line naming the columns of a text recorder: "# step" (and " time" when it records a time),
// then the columns, separated by blanks, and a line end.
std::string textHeader(const std::vector<std::string>& columns, bool withTime);
// The first row of a CSV recorder: "step" (and "time"), then the columns, separated by commas;
// names that hold a comma, a quote or a line end are quoted.
std::string csvHeader(const std::vector<std::string>& columns, bool withTime);

}  // namespace zdx::session
