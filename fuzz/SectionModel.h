// The membrane section's results computed straight from its formulas, each evaluated as written
// (parentheses first, otherwise left to right), for comparison with what the library returns.
#pragma once

#include <array>
#include <vector>

namespace plenarix::fuzz {

struct SectionConstants {
  int tag = 0;
  double E1 = 0.0;
  double E2 = 0.0;
  double nu = 0.0;
  double G = 0.0;
  double h = 0.0;
  double rhoH = 0.0;
};

// The resultant for a trial deformation of any length: the section reads entries 0 to 7, and
// entries that a shorter deformation lacks as 0.0.
inline std::array<double, 8> expectedResultant(const SectionConstants& k, const std::vector<double>& strain) {
  double e[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < 8 && i < strain.size(); ++i) e[i] = strain[i];
  const double r = k.E2 / k.E1;
  const double c = k.nu * r;
  const double M = (k.E1 / (1.0 - c * k.nu)) * k.h;
  const double D = (((k.h * k.h) * k.h) * k.E1) / 12.0 / (1.0 - k.nu * k.nu);
  const double S = (k.h * k.G) * 0.8333333333333334;
  std::array<double, 8> s{};
  s[0] = (c * M) * e[1] + e[0] * M;
  s[1] = (M * r) * e[1] + ((k.nu * r) * M) * e[0];
  s[2] = (k.h * k.G) * e[2];
  s[3] = -((k.nu * D) * e[4] + e[3] * D);
  s[4] = -((k.nu * D) * e[3] + e[4] * D);
  s[5] = ((1.0 - k.nu) * (D * -0.5)) * e[5];
  s[6] = e[6] * S;
  s[7] = e[7] * S;
  for (int i = 3; i < 8; ++i) s[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i)] * 0.0;
  return s;
}

// The 8 × 8 tangent in column-major order.
inline std::array<double, 64> expectedTangent(const SectionConstants& k) {
  const double r = k.E2 / k.E1;
  const double c = k.nu * r;
  const double M = (k.E1 / (1.0 - c * k.nu)) * k.h;
  const double D = (((k.h * k.h) * k.h) * k.E1) / 12.0 / (1.0 - k.nu * k.nu);
  std::array<double, 64> K{};
  K.fill(0.0);
  auto at = [&K](int i, int j) -> double& { return K[static_cast<std::size_t>(j * 8 + i)]; };
  at(0, 0) = M;
  at(0, 1) = (k.nu * r) * M;
  at(1, 0) = (k.nu * r) * M;
  at(1, 1) = M * r;
  at(2, 2) = k.G * k.h;
  at(3, 4) = -(k.nu * D);
  at(4, 3) = -(k.nu * D);
  return K;
}

}  // namespace plenarix::fuzz
