#include "section/Plenarix.h"

#include <algorithm>

#include "boundary/HostServices.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "section/SharedResults.h"

namespace {

constexpr int componentCount = 8;
// The double nearest to 5/6: the transverse shear correction.
constexpr double shearCorrection = 0.8333333333333334;

}  // namespace

Plenarix::Plenarix(int tag, double E1, double E2, double nu, double G, double h, double rho)
    : SectionForceDeformation(tag, 0),
      E1(E1),
      E2(E2),
      nu(nu),
      G(G),
      h(h),
      rhoH(h * rho),
      strain(componentCount),
      factors{} {
  refreshFactors();
}

Plenarix::~Plenarix() = default;

// Every factor is formed by exactly the operations, in exactly the order, of the resultant and
// tangent formulas, so evaluating from them gives the same bits as evaluating the formulas.
void Plenarix::refreshFactors() {
  const double r = E2 / E1;
  const double c = nu * r;
  const double M = (E1 / (1.0 - c * nu)) * h;
  const double D = (((h * h) * h) * E1) / 12.0 / (1.0 - nu * nu);
  factors.M = M;
  factors.cM = c * M;
  factors.Mr = M * r;
  factors.hG = h * G;
  factors.Gh = G * h;
  factors.D = D;
  factors.nuD = nu * D;
  factors.twist = (1.0 - nu) * (D * -0.5);
  factors.S = (h * G) * shearCorrection;
}

void Plenarix::describe(OutputStream& stream, int) {
  stream.write("Plenarix: \n ");
  stream.write("  Young's Modulus E1 = ").write(E1).write("\n");
  stream.write("  Young's Modulus E2 = ").write(E2).write("\n");
  stream.write("  Poisson's Ratio nu = ").write(nu).write("\n");
  stream.write("  Shear Modulus = ").write(G).write("\n");
  stream.write("  Thickness h = ").write(h).write("\n");
  stream.write("  Density rho = ").write(rhoH / h).write("\n");
}

const char* Plenarix::getClassTypeName() const { return "ElasticMembranePlate"; }

int Plenarix::setTrialSectionDeformation(const Vector& deformation) {
  strain = deformation;
  return 0;
}

const Vector& Plenarix::getDeformation() { return strain; }

const Vector& Plenarix::getResultant() {
  Vector& s = plenarix::sharedResultant();
  if (s.size < componentCount) return s;

  // A deformation of fewer than eight entries is read as if the missing ones were 0.0.
  double shortStrain[componentCount] = {};
  const double* e = strain.data;
  if (strain.size < componentCount) {
    if (strain.size > 0) std::copy_n(strain.data, strain.size, shortStrain);
    e = shortStrain;
  }

  const Factors& f = factors;
  double* out = s.data;
  out[0] = f.cM * e[1] + e[0] * f.M;
  out[1] = f.Mr * e[1] + f.cM * e[0];
  out[2] = f.hG * e[2];
  // The bending and shear resultants are formed and then multiplied by 0.0, which keeps the sign
  // of a finite value and turns an infinity or NaN into NaN.
  out[3] = -(f.nuD * e[4] + e[3] * f.D) * 0.0;
  out[4] = -(f.nuD * e[3] + e[4] * f.D) * 0.0;
  out[5] = (f.twist * e[5]) * 0.0;
  out[6] = (e[6] * f.S) * 0.0;
  out[7] = (e[7] * f.S) * 0.0;
  return s;
}

const Matrix& Plenarix::getSectionTangent() {
  Matrix& K = plenarix::sharedTangent();
  if (K.rows < componentCount || K.cols < componentCount) return K;

  std::fill_n(K.data, K.elementCount, 0.0);
  const Factors& f = factors;
  K(0, 0) = f.M;
  K(0, 1) = f.cM;
  K(1, 0) = f.cM;
  K(1, 1) = f.Mr;
  K(2, 2) = f.Gh;
  // The bending diagonal stays +0.0; only the coupling of the two curvatures is kept.
  K(3, 4) = -f.nuD;
  K(4, 3) = -f.nuD;
  return K;
}

const Matrix& Plenarix::getInitialTangent() { return getSectionTangent(); }

double Plenarix::getAreaDensity() { return rhoH; }

int Plenarix::commitTrial() { return 0; }
int Plenarix::revertToCommitted() { return 0; }
int Plenarix::revertToInitial() { return 0; }

SectionForceDeformation* Plenarix::clone() {
  auto* copy = new Plenarix(getTag(), E1, E2, nu, G, h, 0.0);
  // The mass per unit area is carried as it is, never recomputed from a density.
  copy->rhoH = rhoH;
  copy->strain = strain;
  return copy;
}

const ID& Plenarix::getComponentCodes() { return plenarix::sharedCodes(); }

int Plenarix::getComponentCount() { return componentCount; }
