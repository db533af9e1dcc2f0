// The plane-stress membrane elements: shape-function derivatives, the strain-displacement
// matrix, and the evaluation of one element through its integration points' sections.
//
// The membrane part of a section is its components 0-2: the deformation handed to a section is
// (eps11, eps22, gamma12, 0, 0, 0, 0, 0), the stiffness uses rows and columns 0-2 of its tangent
// and the internal forces its resultants 0-2. The resultant and tangent a section hands out are
// shared by every section of the plug-in and refilled by the next evaluation, so each point's
// values are copied before the next point is evaluated.
#pragma once

#include <array>

#include "host/PluginInterfaces.h"
#include "host/membrane/Model.h"
#include "host/membrane/Orientation.h"
#include "matrix/Vector.h"

namespace zdx::membrane {

inline int nodesOf(Shape shape) { return shape == Shape::quad ? 4 : 3; }
inline int pointsOf(Shape shape) { return shape == Shape::quad ? 4 : 1; }

// Derivatives of the shape functions with respect to x and y at one integration point, and the
// point's weight times the Jacobian determinant (the area it stands for).
struct PointGeometry {
  std::array<double, 4> dx{};
  std::array<double, 4> dy{};
  double detJ = 0;
  double weight = 0;
};

// The geometry of integration point `point` of an element with corner coordinates x, y.
PointGeometry pointGeometry(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y,
                            int point);
// The smallest Jacobian determinant over the corners (a quad) or twice the area (a triangle):
// not positive for an element of zero or negative area, or a non-convex quadrilateral.
double smallestJacobian(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y);

// The mass of an element for one displacement component (the same acts on x and on y), n x n row
// by row, from the area density of each point's section (Dynamics.h: consistent or lumped).
// Throws ModelError naming the section when a density is zero, negative or not finite.
void elementMass(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y,
                 Section* const* sections, MassKind kind, int elementTag, int sectionTag, double* m);

// Work areas of one element evaluation, made once and reused for every element: evaluating an
// element allocates nothing.
class ElementWork {
 public:
  ElementWork();
  // Evaluates the element's points: sets each section's trial deformation from the element
  // displacements `ue` (2 per node), and accumulates the stiffness (when `stiffness` is not null,
  // row by row, 2n x 2n) and the internal forces (when `force` is not null, 2n); stores each
  // point's N11 N22 N12 in `resultants` (3 per point) when not null. With a `rotation` that is not
  // the identity, each point's global strains are rotated into the material axes before the
  // section sees them, and its resultants and tangent are rotated back (Orientation.h). `strains`
  // (3 per point: eps11 eps22 gamma12, global) and `material` (6 per point: eps1 eps2 gamma12 N1
  // N2 N12 in the material axes, as the section saw and answered them) are filled when not null.
  void evaluate(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y,
                Section* const* sections, const double* ue, double* stiffness, double* force, double* resultants,
                const Rotation& rotation = Rotation{}, double* strains = nullptr, double* material = nullptr);

 private:
  Vector deformation;  // the section deformation handed to each point
};

}  // namespace zdx::membrane
