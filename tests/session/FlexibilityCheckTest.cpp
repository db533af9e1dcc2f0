/*
 * Checks how a section's flexibility matrix is judged against its tangent, and how a bad verdict
 * is worded. Matrices are flat lists of n × n values, and the verdict is inverse, tangentCopy or
 * notAnInverse. The verdict then picks the warning text, which a copied tangent extends with a
 * reason.
 */
#include "host/session/FlexibilityCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zdx::session {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FlexibilityCheck, TellsAnInverseFromACopyOfTheTangent) {
  struct Row {
    const char* name;
    int n;
    std::vector<double> flexibility;
    std::vector<double> tangent;
    FlexibilityKind kind;
  };
  // Membrane stiffness of graphite/epoxy (E1 181, E2 10.3, nu 0.28, G 7.17, h 1) and its inverse
  // from the closed form of a 2 × 2 block: [a b; b d]^-1 = [d -b; -b a] / (a·d - b·b).
  const double a = 181.0 / (1 - 0.28 * (10.3 / 181.0) * 0.28);
  // With these numbers a is about 181.81, b about 2.90, d about 10.35 and det about 1872.6, so the
  // block is far from singular and its inverse is well defined.
  const double b = 0.28 * (10.3 / 181.0) * a;
  const double d = a * (10.3 / 181.0);
  const double det = a * d - b * b;
  const Row rows[] = {
      {"identity is its own inverse", 2, {1, 0, 0, 1}, {1, 0, 0, 1}, FlexibilityKind::inverse},
      {"order 1", 1, {0.25}, {4}, FlexibilityKind::inverse},
      {"membrane block and its inverse",
       2,
       {d / det, -b / det, -b / det, a / det},
       {a, b, b, d},
       FlexibilityKind::inverse},
      {"the tangent itself", 2, {a, b, b, d}, {a, b, b, d}, FlexibilityKind::tangentCopy},
      {"a singular tangent copied", 2, {0, -1, -1, 0.5}, {0, -1, -1, 0.5}, FlexibilityKind::tangentCopy},
      {"NaN copied", 1, {nan}, {nan}, FlexibilityKind::tangentCopy},
      {"zeros", 2, {0, 0, 0, 0}, {a, b, b, d}, FlexibilityKind::notAnInverse},
      {"off by a part in a million", 1, {0.250001}, {4}, FlexibilityKind::notAnInverse},
      {"sizes that do not fit", 2, {1, 0, 0}, {1, 0, 0, 1}, FlexibilityKind::notAnInverse},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The identity is both an inverse and a copy, and inverse must win. NaN never equals itself,
    // so a copy test by plain == would miss that row. The value 0.250001 gives a product of
    // 1.000004 with 4, which is already too far from 1.
    EXPECT_EQ(judgeFlexibility(row.n, row.flexibility, row.tangent), row.kind);
  }
}

TEST(FlexibilityCheck, WarningNamesTheSectionAndWhatItGot) {
  EXPECT_EQ(flexibilityWarning("sec flexibility", 7, FlexibilityKind::tangentCopy),
            "sec flexibility: section 7 answers a flexibility that is not the inverse of its tangent: "
            "it is a copy of the tangent (the plug-in's matrix solve is not implemented)");
  EXPECT_EQ(flexibilityWarning("recorder text", 2, FlexibilityKind::notAnInverse),
            "recorder text: section 2 answers a flexibility that is not the inverse of its tangent");
}

}  // namespace
}  // namespace zdx::session
