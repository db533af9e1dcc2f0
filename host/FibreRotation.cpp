/*
 * Builds a plane rotation from an angle and applies it to three-component strains and forces, to
 * eight-component section vectors and to their tangents. Rotation::of fixes c, s and the identity
 * flag, and the other methods only read them. Strains go into material axes with T, while forces
 * and tangents come back with its transpose. The vector methods write their output while still
 * reading the input, so the two arrays must not overlap.
 */
#include "host/FibreRotation.h"

#include <cmath>

namespace zdx {

Rotation Rotation::of(double degrees) {
  Rotation r;
  if (degrees == 0) return r;
  r.identity = false;
  // The sign of the angle survives the reduction: -450 becomes -90, so quarters is -1, k is 2, and
  // the tables give cosine 0 and sine -1.
  const double turn = std::fmod(degrees, 360.0);  // exact
  const double quarters = turn / 90.0;
  if (quarters == std::floor(quarters)) {
    // A whole number of quarter turns, -3 to 3.
    static constexpr double cosines[7] = {0, -1, 0, 1, 0, -1, 0};
    static constexpr double sines[7] = {1, 0, -1, 0, 1, 0, -1};
    const int k = static_cast<int>(quarters) + 3;
    r.c = cosines[k];
    r.s = sines[k];
    // Full turns such as 360 reduce to zero and take the same copying path as a zero angle. 180
    // degrees does not, because it still reverses both transverse shears.
    if (r.c == 1) r.identity = true;
    return r;
  }
  const double radians = turn * (3.14159265358979323846 / 180.0);
  r.c = std::cos(radians);
  r.s = std::sin(radians);
  return r;
}

void Rotation::toMaterial(const double* g, double* m) const {
  if (identity) {
    m[0] = g[0];
    m[1] = g[1];
    m[2] = g[2];
    return;
  }
  const double cc = c * c, ss = s * s, cs = c * s;
  m[0] = cc * g[0] + ss * g[1] + cs * g[2];
  m[1] = ss * g[0] + cc * g[1] - cs * g[2];
  m[2] = -2 * cs * g[0] + 2 * cs * g[1] + (cc - ss) * g[2];
}

void Rotation::toGlobal(const double* m, double* g) const {
  if (identity) {
    g[0] = m[0];
    g[1] = m[1];
    g[2] = m[2];
    return;
  }
  const double cc = c * c, ss = s * s, cs = c * s;
  // This is the transpose of T, not its inverse: engineering shear makes T non-orthogonal, so the
  // factor 2 moves from the shear row to the shear column. At 90 degrees (1, 2, 3) becomes (2, 1,
  // -3).
  g[0] = cc * m[0] + ss * m[1] - 2 * cs * m[2];
  g[1] = ss * m[0] + cc * m[1] + 2 * cs * m[2];
  g[2] = cs * m[0] - cs * m[1] + (cc - ss) * m[2];
}

std::array<double, 9> Rotation::tangentToGlobal(const std::array<double, 9>& D) const {
  if (identity) return D;
  const double cc = c * c, ss = s * s, cs = c * s;
  // T row by row.
  const double T[9] = {cc, ss, cs, ss, cc, -cs, -2 * cs, 2 * cs, cc - ss};
  double DT[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // T[j], T[3 + j] and T[6 + j] run down column j of T; the second product reads column i the
      // same way, which applies the transpose without storing it.
      DT[3 * i + j] = D[static_cast<std::size_t>(3 * i)] * T[j] +
                      D[static_cast<std::size_t>(3 * i + 1)] * T[3 + j] +
                      D[static_cast<std::size_t>(3 * i + 2)] * T[6 + j];
    }
  }
  std::array<double, 9> out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[static_cast<std::size_t>(3 * i + j)] = T[i] * DT[j] + T[3 + i] * DT[3 + j] + T[6 + i] * DT[6 + j];
    }
  }
  return out;
}

void Rotation::sectionToMaterial(const double* g, double* m) const {
  toMaterial(g, m);
  toMaterial(g + 3, m + 3);
  if (identity) {
    m[6] = g[6];
    m[7] = g[7];
    return;
  }
  m[6] = c * g[6] + s * g[7];
  m[7] = -s * g[6] + c * g[7];
}

void Rotation::sectionToGlobal(const double* m, double* g) const {
  toGlobal(m, g);
  toGlobal(m + 3, g + 3);
  if (identity) {
    g[6] = m[6];
    g[7] = m[7];
    return;
  }
  g[6] = c * m[6] - s * m[7];
  g[7] = s * m[6] + c * m[7];
}

void Rotation::sectionTangentToGlobal(const double* D, double* out) const {
  if (identity) {
    for (int i = 0; i < 64; ++i) out[i] = D[i];
    return;
  }
  const double cc = c * c, ss = s * s, cs = c * s;
  // R row by row: T in rows 0-2 and 3-5, the shear rotation in rows 6-7.
  double R[8][8] = {};
  const double T[3][3] = {{cc, ss, cs}, {ss, cc, -cs}, {-2 * cs, 2 * cs, cc - ss}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      R[i][j] = T[i][j];
      R[3 + i][3 + j] = T[i][j];
    }
  }
  R[6][6] = c;
  R[6][7] = s;
  R[7][6] = -s;
  R[7][7] = c;
  // DR = D R, then out = R^T DR; D(i, j) is D[i + 8 j].
  double DR[8][8];
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      double sum = 0;
      // D is read by columns but the local R and DR by rows. DR is complete before out is first
      // written, so out may be the same array as D.
      for (int k = 0; k < 8; ++k) sum += D[i + 8 * k] * R[k][j];
      DR[i][j] = sum;
    }
  }
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      double sum = 0;
      for (int k = 0; k < 8; ++k) sum += R[k][i] * DR[k][j];
      out[i + 8 * j] = sum;
    }
  }
}

}  // namespace zdx
