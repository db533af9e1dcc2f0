// Material orientation: the fibre angle theta (degrees, counter-clockwise from the global x axis
// to material direction 1) and the rotations between the global axes and a section's material
// axes, applied by the membrane elements at each integration point and by the point driver to a
// history's components. Written once here for both.
//
// With c = cos(theta) and s = sin(theta), strains (engineering shear) go into material axes as
//   eps1  =  c c exx + s s eyy + c s gxy
//   eps2  =  s s exx + c c eyy - c s gxy
//   gam12 = -2 c s exx + 2 c s eyy + (c c - s s) gxy
// that is eps_m = T eps_g, each line summed left to right. By virtual work the resultants come
// back as N_g = T^T N_m:
//   Nxx = c c N1 + s s N2 - 2 c s N12
//   Nyy = s s N1 + c c N2 + 2 c s N12
//   Nxy = c s N1 - c s N2 + (c c - s s) N12
// and the membrane block of the tangent as D_g = T^T D_m T, formed as T^T (D_m T).
// Curvatures (kxx, kyy, 2 kxy) and moments turn as the strains and the membrane forces; the
// transverse shear strains as a vector, (g1z, g2z) = (c gxz + s gyz, -s gxz + c gyz), and their
// forces back as Qx = c Q1 - s Q2, Qy = s Q1 + c Q2. For the eight components of a section the
// rotation is the block diagonal R = diag(T, T, Q) and the tangent turns as R^T D R.
// An angle of zero rotates nothing: the section's values pass through unchanged, bit for bit.
#pragma once

#include <array>

namespace zdx {

struct Rotation {
  double c = 1, s = 0;
  bool identity = true;

  // The rotation of an angle in degrees: multiples of 90 degrees give exact cosines and sines
  // (0, 1 or -1), so that fibres across x rotate without rounding.
  static Rotation of(double degrees);

  // eps_m = T eps_g (in place of nothing: from `global` into `material`).
  void toMaterial(const double* global, double* material) const;
  // N_g = T^T N_m.
  void toGlobal(const double* material, double* global) const;
  // D_g = T^T D_m T of a 3 x 3 block stored row by row.
  std::array<double, 9> tangentToGlobal(const std::array<double, 9>& material) const;

  // The same for all eight components of a section (membrane, bending, transverse shear).
  void sectionToMaterial(const double* global, double* material) const;
  void sectionToGlobal(const double* material, double* global) const;
  // D_g = R^T D_m R of an 8 x 8 tangent stored column by column (as a Matrix holds it).
  void sectionTangentToGlobal(const double* material, double* global) const;
};

}  // namespace zdx
