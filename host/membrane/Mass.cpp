// The mass matrices of the membrane elements, from each integration point's section copy, and
// their assembly on the stiffness's pattern (Dynamics.h gives the two kinds).
#include <petscmat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/membrane/Element.h"
#include "host/membrane/Model.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/System.h"

namespace zdx::membrane {
namespace {

using std::size_t;

constexpr double gauss = 0.57735026918962576451;  // 1 / sqrt(3), as in the stiffness
constexpr std::array<double, 4> pointXi{-gauss, gauss, gauss, -gauss};
constexpr std::array<double, 4> pointEta{-gauss, -gauss, gauss, gauss};
constexpr std::array<double, 4> cornerXi{-1, 1, 1, -1};
constexpr std::array<double, 4> cornerEta{-1, -1, 1, 1};

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The area density of one point's section, refused unless positive and finite: a section without
// a density gives a mass matrix of zeros, which no dynamic analysis can use.
double densityOf(Section& section, int elementTag, int sectionTag) {
  const double density = section.getAreaDensity();
  if (!std::isfinite(density)) {
    throw ModelError("section " + std::to_string(sectionTag) + " (element " + std::to_string(elementTag) +
                     ") has an area density that is not finite (" + shown(density) +
                     "): its density rho must be a finite number");
  }
  if (!(density > 0)) {
    throw ModelError("section " + std::to_string(sectionTag) + " (element " + std::to_string(elementTag) +
                     ") has no mass: its area density is " + shown(density) +
                     "; give the section a positive density rho for a dynamic analysis");
  }
  return density;
}

}  // namespace

// The element mass for one displacement component, n x n row by row (the same acts on x and y).
void elementMass(Shape shape, const std::array<double, 4>& x, const std::array<double, 4>& y,
                 Section* const* sections, MassKind kind, int elementTag, int sectionTag, double* m) {
  const auto n = static_cast<size_t>(nodesOf(shape));
  for (size_t i = 0; i < n * n; ++i) m[i] = 0;
  if (shape == Shape::triangle) {
    const double density = densityOf(*sections[0], elementTag, sectionTag);
    const double area = 0.5 * ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
    const double twelfth = density * area / 12;
    for (size_t a = 0; a < 3; ++a) {
      for (size_t b = 0; b < 3; ++b) m[3 * a + b] = a == b ? 2 * twelfth : twelfth;
    }
  } else {
    for (size_t p = 0; p < 4; ++p) {
      const double density = densityOf(*sections[p], elementTag, sectionTag);
      const PointGeometry g = pointGeometry(shape, x, y, static_cast<int>(p));
      std::array<double, 4> N{};
      for (size_t a = 0; a < 4; ++a) {
        N[a] = 0.25 * (1 + cornerXi[a] * pointXi[p]) * (1 + cornerEta[a] * pointEta[p]);
      }
      const double w = density * g.weight;
      for (size_t a = 0; a < 4; ++a) {
        for (size_t b = 0; b < 4; ++b) m[4 * a + b] += N[a] * N[b] * w;
      }
    }
  }
  if (kind == MassKind::lumped) {
    for (size_t a = 0; a < n; ++a) {
      double sum = 0;
      for (size_t b = 0; b < n; ++b) {
        sum += m[n * a + b];
        if (b != a) m[n * a + b] = 0;
      }
      m[n * a + a] = sum;
    }
  }
}

void Model::assembleMass(System& system, MassKind kind, Mat* mass) {
  // The matrix is the caller's only when it is whole: a section refused on the way (no density)
  // takes the matrix with it.
  struct Pending {
    Mat* matrix;
    bool done = false;
    ~Pending() {
      if (!done && *matrix != nullptr) MatDestroy(matrix);
    }
  } pending{mass};
  const auto count = static_cast<PetscInt>(unknownCount());
  const auto local = static_cast<PetscInt>(2 * layout.ownNodes.size());
  checkPetsc(MatCreate(PETSC_COMM_WORLD, mass), "creating the mass matrix");
  checkPetsc(MatSetSizes(*mass, local, local, count, count), "sizing the mass matrix");
  checkPetsc(MatSetType(*mass, MATAIJ), "choosing the matrix type");
  checkPetsc(MatSetBlockSize(*mass, 2), "setting the block size");
  checkPetsc(MatSeqAIJSetPreallocation(*mass, 0, system.rowNonzeros.data()), "preallocating the mass matrix");
  checkPetsc(MatMPIAIJSetPreallocation(*mass, 0, system.rowNonzeros.data(), 0, system.rowOffProcess.data()),
             "preallocating the mass matrix");
  checkPetsc(MatSetOption(*mass, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_TRUE), "setting a matrix option");
  together([&] {
    std::array<double, 16> me{};
    std::array<double, 64> full{};
    std::array<PetscInt, 8> rows{};
    for (const int e : layout.ownElements) {
      const auto& element = elements[static_cast<size_t>(e)];
      const auto n = static_cast<size_t>(nodesOf(element.shape));
      std::array<double, 4> x{};
      std::array<double, 4> y{};
      for (size_t a = 0; a < n; ++a) {
        const auto node = static_cast<size_t>(element.nodes[a]);
        x[a] = nodes[node].x;
        y[a] = nodes[node].y;
        rows[2 * a] = static_cast<PetscInt>(2 * layout.number[node]);
        rows[2 * a + 1] = static_cast<PetscInt>(2 * layout.number[node] + 1);
      }
      elementMass(element.shape, x, y, points.data() + element.firstPoint, kind, element.tag, element.sectionTag,
                  me.data());
      // The same mass on x and on y, none between them. The whole block goes in, zeros included, so
      // that a lumped mass has the stiffness's pattern too and the two add entry by entry.
      const size_t size = 2 * n;
      for (size_t i = 0; i < size * size; ++i) full[i] = 0;
      for (size_t a = 0; a < n; ++a) {
        for (size_t b = 0; b < n; ++b) {
          full[(2 * a) * size + 2 * b] = me[n * a + b];
          full[(2 * a + 1) * size + 2 * b + 1] = me[n * a + b];
        }
      }
      checkPetsc(MatSetValues(*mass, static_cast<PetscInt>(size), rows.data(), static_cast<PetscInt>(size),
                              rows.data(), full.data(), ADD_VALUES),
                 "adding an element mass");
    }
  });
  checkPetsc(MatAssemblyBegin(*mass, MAT_FINAL_ASSEMBLY), "assembling the mass matrix");
  checkPetsc(MatAssemblyEnd(*mass, MAT_FINAL_ASSEMBLY), "assembling the mass matrix");
  checkPetsc(MatSetOption(*mass, MAT_SYMMETRIC, PETSC_TRUE), "setting a matrix option");
  pending.done = true;
}

}  // namespace zdx::membrane
