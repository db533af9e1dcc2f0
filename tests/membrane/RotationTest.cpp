// The fibre rotation against classical lamination theory's rotated stiffness, written out
// independently (Q-bar), and the bits of the angles that must rotate nothing or exactly.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/FibreRotation.h"

namespace {

using zdx::Rotation;

// The plane-stress stiffness of a lamina in its material axes, row by row.
std::array<double, 9> lamina(double E1, double E2, double nu, double G) {
  const double nu21 = nu * E2 / E1;
  const double d = 1 - nu * nu21;
  return {E1 / d, nu * E2 / d, 0, nu * E2 / d, E2 / d, 0, 0, 0, G};
}

TEST(FibreRotation, TangentIsTheRotatedStiffnessOfLaminationTheory) {
  const auto Q = lamina(181e9, 10.3e9, 0.28, 7.17e9);
  const double Q11 = Q[0], Q12 = Q[1], Q22 = Q[4], Q66 = Q[8];
  for (const double theta : {15.0, 30.0, 45.0, -60.0, 123.4}) {
    const double c = std::cos(theta * M_PI / 180), s = std::sin(theta * M_PI / 180);
    const double c2 = c * c, s2 = s * s;
    // Q-bar of classical lamination theory (engineering shear).
    const double expected[9] = {Q11 * c2 * c2 + 2 * (Q12 + 2 * Q66) * s2 * c2 + Q22 * s2 * s2,
                                (Q11 + Q22 - 4 * Q66) * s2 * c2 + Q12 * (s2 * s2 + c2 * c2),
                                (Q11 - Q12 - 2 * Q66) * s * c2 * c + (Q12 - Q22 + 2 * Q66) * s2 * s * c,
                                0,
                                Q11 * s2 * s2 + 2 * (Q12 + 2 * Q66) * s2 * c2 + Q22 * c2 * c2,
                                (Q11 - Q12 - 2 * Q66) * s2 * s * c + (Q12 - Q22 + 2 * Q66) * s * c2 * c,
                                0,
                                0,
                                (Q11 + Q22 - 2 * Q12 - 2 * Q66) * s2 * c2 + Q66 * (s2 * s2 + c2 * c2)};
    const auto got = Rotation::of(theta).tangentToGlobal(Q);
    const int upper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (const auto& [i, j] : upper) {
      const double want = expected[3 * i + j];
      EXPECT_NEAR(got[static_cast<std::size_t>(3 * i + j)], want, 1e-12 * Q11) << theta << " degrees, " << i << j;
      EXPECT_NEAR(got[static_cast<std::size_t>(3 * j + i)], want, 1e-12 * Q11) << theta << " degrees, " << j << i;
    }
  }
}

TEST(FibreRotation, StrainsInAndResultantsOutAreTheTransposedPair) {
  // Work is the same in both axes: N_m . eps_m = N_g . eps_g for any pair.
  const double eps[3] = {1e-3, -4e-4, 2.5e-3};
  const double N[3] = {120.0, -35.0, 47.0};
  for (const double theta : {10.0, 75.0, -200.0}) {
    const Rotation r = Rotation::of(theta);
    double em[3], Ng[3];
    r.toMaterial(eps, em);
    r.toGlobal(N, Ng);
    EXPECT_NEAR(N[0] * em[0] + N[1] * em[1] + N[2] * em[2], Ng[0] * eps[0] + Ng[1] * eps[1] + Ng[2] * eps[2],
                1e-15);
  }
}

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(FibreRotation, NoTurnAndWholeTurnsLeaveEveryBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double given[3] = {-0.0, nan, 1e-300};
  for (const double theta : {0.0, -0.0, 360.0, -720.0}) {
    const Rotation r = Rotation::of(theta);
    EXPECT_TRUE(r.identity) << theta;
    double out[3];
    r.toMaterial(given, out);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(out[i]), bitsOf(given[i])) << theta << " " << i;
    r.toGlobal(given, out);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(out[i]), bitsOf(given[i])) << theta << " " << i;
  }
}

TEST(FibreRotation, QuarterTurnsUseExactCosinesAndSines) {
  struct Case {
    double degrees, c, s;
  };
  for (const Case& k :
       {Case{90, 0, 1}, Case{-90, 0, -1}, Case{180, -1, 0}, Case{270, 0, -1}, Case{-270, 0, 1}, Case{450, 0, 1}}) {
    const Rotation r = Rotation::of(k.degrees);
    EXPECT_EQ(r.c, k.c) << k.degrees;
    EXPECT_EQ(r.s, k.s) << k.degrees;
  }
  // Across the fibres the strains swap exactly and the shear changes sign.
  const double eps[3] = {1e-3, 2e-3, 3e-3};
  double m[3];
  Rotation::of(90).toMaterial(eps, m);
  EXPECT_EQ(m[0], 2e-3);
  EXPECT_EQ(m[1], 1e-3);
  EXPECT_EQ(m[2], -3e-3);
}

TEST(FibreRotation, SectionTangentTurnsEachBlockAndTheCouplingAlike) {
  // A symmetric 8 x 8 tangent with membrane-bending coupling: R^T D R against the 3 x 3 rotation
  // of the blocks it is made of.
  double D[64] = {};
  const auto Q = lamina(30, 12, 0.25, 5);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      D[i + 8 * j] = Q[static_cast<std::size_t>(3 * i + j)];
      D[(3 + i) + 8 * (3 + j)] = 0.01 * Q[static_cast<std::size_t>(3 * i + j)];
    }
  }
  D[0 + 8 * 4] = D[4 + 8 * 0] = 0.7;  // one coupling pair
  D[6 + 8 * 6] = D[7 + 8 * 7] = 2.0;  // transverse shear, isotropic in its plane
  double out[64];
  const Rotation r = Rotation::of(37.0);
  r.sectionTangentToGlobal(D, out);
  const auto membrane = r.tangentToGlobal(Q);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(out[i + 8 * j], membrane[static_cast<std::size_t>(3 * i + j)], 1e-13 * Q[0]);
  }
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(out[i + 8 * j], out[j + 8 * i], 1e-13 * Q[0]) << i << " " << j;
  }
  EXPECT_NEAR(out[6 + 8 * 6], 2.0, 1e-15);
  EXPECT_NEAR(out[6 + 8 * 7], 0.0, 1e-15);
}

}  // namespace
