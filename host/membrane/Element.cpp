/*
 * Computes the membrane element's geometry and turns nodal displacements into stiffness, internal
 * forces and point values. For each integration point, evaluate takes the shape-function
 * derivatives from pointGeometry, forms the strains, passes them to that point's section in its
 * material axes, then integrates the tangent and resultants it answers with. The trial deformation
 * has to be set before either is read, and both are copied out at once because sections share that
 * storage. smallestJacobian works from the corner coordinates alone, so an element's shape can be
 * judged without any section.
 */
#include "host/membrane/Element.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "matrix/Matrix.h"

namespace zdx::membrane {
namespace {

using std::size_t;

// The 2 x 2 Gauss points of the quadrilateral, counter-clockwise from (-g, -g); weights 1.
constexpr double gauss = 0.57735026918962576451;  // 1 / sqrt(3)
// Point p lies in the quadrant of corner p, so point 2 at (g, g) is the one nearest corner 2 at
// (1, 1). Per-point arrays such as sections and resultants follow this order.
constexpr std::array<double, 4> pointXi{-gauss, gauss, gauss, -gauss};
constexpr std::array<double, 4> pointEta{-gauss, -gauss, gauss, gauss};
constexpr std::array<double, 4> cornerXi{-1, 1, 1, -1};
constexpr std::array<double, 4> cornerEta{-1, -1, 1, 1};

// Inverts the 2 x 2 Jacobian to turn xi, eta derivatives into x, y derivatives, so detJ must not
// be zero. For a 2 x 1 rectangle j11 = 1 and j22 = 0.5, giving detJ = 0.5 at every point; the four
// weights add up to the area, 2.
PointGeometry quadGeometry(const std::array<double, 4>& x, const std::array<double, 4>& y, double xi, double eta) {
  std::array<double, 4> dxi{};
  std::array<double, 4> deta{};
  for (size_t a = 0; a < 4; ++a) {
    dxi[a] = 0.25 * cornerXi[a] * (1 + cornerEta[a] * eta);
    deta[a] = 0.25 * cornerEta[a] * (1 + cornerXi[a] * xi);
  }
  double j11 = 0, j12 = 0, j21 = 0, j22 = 0;  // d(x,y)/d(xi,eta)
  for (size_t a = 0; a < 4; ++a) {
    j11 += dxi[a] * x[a];
    j12 += dxi[a] * y[a];
    j21 += deta[a] * x[a];
    j22 += deta[a] * y[a];
  }
  PointGeometry g;
  g.detJ = j11 * j22 - j12 * j21;
  const double inverse = 1 / g.detJ;
  for (size_t a = 0; a < 4; ++a) {
    g.dx[a] = (j22 * dxi[a] - j12 * deta[a]) * inverse;
    g.dy[a] = (j11 * deta[a] - j21 * dxi[a]) * inverse;
  }
  g.weight = g.detJ;
  return g;
}

// The derivatives are constant over the triangle, so one point carries the whole area. Corners
// (0,0), (1,0), (0,1) give detJ = 1, dx = (-1, 1, 0), dy = (-1, 0, 1) and weight 0.5. The fourth
// entries are zero because the arrays are sized for a quadrilateral.
PointGeometry triangleGeometry(const std::array<double, 4>& x, const std::array<double, 4>& y) {
  PointGeometry g;
  g.detJ = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  const double inverse = 1 / g.detJ;
  g.dx = {(y[1] - y[2]) * inverse, (y[2] - y[0]) * inverse, (y[0] - y[1]) * inverse, 0};
  g.dy = {(x[2] - x[1]) * inverse, (x[0] - x[2]) * inverse, (x[1] - x[0]) * inverse, 0};
  g.weight = 0.5 * g.detJ;
  return g;
}

}  // namespace

PointGeometry pointGeometry(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y,
                            int point) {
  // `point` is not used for a triangle.
  if (shape == Shape::triangle) return triangleGeometry(x, y);
  const auto p = static_cast<size_t>(point);
  return quadGeometry(x, y, pointXi[p], pointEta[p]);
}

// The determinant of a bilinear quadrilateral varies linearly in xi and eta, so its sign is
// settled at the corners: if all four are positive, it is positive everywhere inside. Corners
// listed clockwise give negative values.
double smallestJacobian(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y) {
  if (shape == Shape::triangle) return triangleGeometry(x, y).detJ;
  double smallest = HUGE_VAL;
  for (size_t a = 0; a < 4; ++a) {
    // At a corner only the two edges meeting there count: twice the corner triangle's area / 4.
    const size_t next = (a + 1) % 4;
    // Adding 3 steps back one corner without going below zero in unsigned arithmetic: corner 0
    // gives 3.
    const size_t previous = (a + 3) % 4;
    const double cross = (x[next] - x[a]) * (y[previous] - y[a]) - (x[previous] - x[a]) * (y[next] - y[a]);
    smallest = std::min(smallest, cross);
  }
  return smallest;
}

// Sized for the full section deformation of eight components; evaluate writes only the first
// three.
ElementWork::ElementWork() : deformation(8) {}

void ElementWork::evaluate(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y,
                           Section* const* sections, const double* ue, double* stiffness, double* force,
                           double* resultants, const Rotation& rotation, double* strains, double* material) {
  const auto n = static_cast<size_t>(nodesOf(shape));
  const size_t size = 2 * n;
  // The point loop adds into these two arrays, so they are cleared here and the caller need not do
  // it. The other outputs are assigned point by point.
  if (stiffness != nullptr) std::fill(stiffness, stiffness + size * size, 0.0);
  if (force != nullptr) std::fill(force, force + size, 0.0);
  const auto count = static_cast<size_t>(pointsOf(shape));
  for (size_t p = 0; p < count; ++p) {
    const PointGeometry g = pointGeometry(shape, x, y, static_cast<int>(p));
    double e11 = 0, e22 = 0, g12 = 0;
    for (size_t a = 0; a < n; ++a) {
      const double u = ue[2 * a];
      const double v = ue[2 * a + 1];
      e11 += g.dx[a] * u;
      e22 += g.dy[a] * v;
      g12 += g.dy[a] * u + g.dx[a] * v;
    }
    assert(sections[p] != nullptr && "every integration point of an element holds its section copy");
    Section& section = *sections[p];
    if (strains != nullptr) {
      strains[3 * p] = e11;
      strains[3 * p + 1] = e22;
      strains[3 * p + 2] = g12;
    }
    const double global[3] = {e11, e22, g12};
    // Starts as a copy of the global strains, so it is already right when the rotation is skipped.
    double local[3] = {e11, e22, g12};
    // An angle of zero passes the values through unchanged: no call for it.
    if (!rotation.identity) rotation.toMaterial(global, local);
    if (material != nullptr) {
      material[6 * p] = local[0];
      material[6 * p + 1] = local[1];
      material[6 * p + 2] = local[2];
    }
    deformation(0) = local[0];
    deformation(1) = local[1];
    deformation(2) = local[2];
    // Entries 3-7 (bending and transverse shear) stay zero.
    section.setTrialSectionDeformation(deformation);

    if (stiffness != nullptr) {
      // Copied out of the shared tangent before anything else is evaluated.
      std::array<double, 9> D{};
      const Matrix& tangent = section.getSectionTangent();
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) D[static_cast<size_t>(3 * i + j)] = tangent(i, j);
      }
      // B holds derivatives along global x and y, so the tangent has to be in global axes before
      // the products below.
      if (!rotation.identity) D = rotation.tangentToGlobal(D);
      // DB = D * B, three rows of 2n; then K += B^T DB * weight.
      std::array<double, 24> DB{};
      for (size_t a = 0; a < n; ++a) {
        const double bx = g.dx[a];
        const double by = g.dy[a];
        for (size_t i = 0; i < 3; ++i) {
          // B column 2a: (bx, 0, by); column 2a+1: (0, by, bx).
          DB[i * 8 + 2 * a] = D[3 * i] * bx + D[3 * i + 2] * by;
          DB[i * 8 + 2 * a + 1] = D[3 * i + 1] * by + D[3 * i + 2] * bx;
        }
      }
      // DB keeps a row stride of 8 for both shapes, so its rows start at 0, 8 and 16, while
      // `stiffness` is packed with stride 2n: 6 for a triangle, 8 for a quadrilateral.
      for (size_t a = 0; a < n; ++a) {
        const double bx = g.dx[a] * g.weight;
        const double by = g.dy[a] * g.weight;
        double* rowU = stiffness + (2 * a) * size;
        double* rowV = stiffness + (2 * a + 1) * size;
        for (size_t j = 0; j < size; ++j) {
          rowU[j] += bx * DB[j] + by * DB[16 + j];
          rowV[j] += by * DB[8 + j] + bx * DB[16 + j];
        }
      }
    }
    // Asking for `material` alone also needs the resultants, while a call for stiffness only skips
    // them.
    if (force != nullptr || resultants != nullptr || material != nullptr) {
      const Vector& s = section.getResultant();
      const double answered[3] = {s(0), s(1), s(2)};
      if (material != nullptr) {
        material[6 * p + 3] = answered[0];
        material[6 * p + 4] = answered[1];
        material[6 * p + 5] = answered[2];
      }
      double back[3];
      rotation.toGlobal(answered, back);
      const double n11 = back[0];
      const double n22 = back[1];
      const double n12 = back[2];
      if (resultants != nullptr) {
        resultants[3 * p] = n11;
        resultants[3 * p + 1] = n22;
        resultants[3 * p + 2] = n12;
      }
      if (force != nullptr) {
        for (size_t a = 0; a < n; ++a) {
          // Adds B^T N times the weight. In the triangle with corners (0,0), (1,0), (0,1), N11 =
          // 10 alone gives x forces -5, 5 and 0, which sum to zero as internal forces must.
          force[2 * a] += (g.dx[a] * n11 + g.dy[a] * n12) * g.weight;
          force[2 * a + 1] += (g.dy[a] * n22 + g.dx[a] * n12) * g.weight;
        }
      }
    }
  }
}

}  // namespace zdx::membrane
