#include "section/Plenarix.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "boundary/services/ErrorStream.h"
#include "boundary/services/HostServices.h"
#include "matrix/Assign.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/PairKernels.h"
#include "matrix/Storage.h"
#include "section/SharedResults.h"

namespace {

constexpr int componentCount = 8;
// The double nearest to 5/6: the transverse shear correction.
constexpr double shearCorrection = 0.8333333333333334;

using plenarix::kernels::flipSign;
using plenarix::kernels::loadPair;
using plenarix::kernels::Pair;
using plenarix::kernels::storePair;

// The library-wide result objects, bound once when the library is loaded (only their addresses are
// taken, so the order of initialisation between files does not matter), so that an evaluation
// reaches them without a call.
Vector& resultantObject = plenarix::sharedResultant();
Matrix& tangentObject = plenarix::sharedTangent();

}  // namespace

// What each copy holds: the base classes (48 bytes), the pointer to the shared constants, the
// deformation's Vector and its eight doubles. A host keeps millions of copies.
static_assert(sizeof(Plenarix) == 48 + sizeof(void*) + sizeof(Vector) + 8 * sizeof(double));

Plenarix::Plenarix(int sectionTag, double givenE1, double givenE2, double givenNu, double givenG, double givenH,
                   double rho)
    : SectionForceDeformation(sectionTag, 0), constants(nullptr), strain(0), ownStrain{} {
  // A section without its constants cannot exist: the failed request ends the construction, and
  // the section command reports it (nothing thrown reaches the host).
  constants = plenarix::storage::requestObject<Constants>();
  if (constants == nullptr) throw std::bad_alloc();
  constants->E1 = givenE1;
  constants->E2 = givenE2;
  constants->nu = givenNu;
  constants->G = givenG;
  constants->h = givenH;
  constants->rhoH = givenH * rho;
  constants->holders.store(1, std::memory_order_relaxed);
  constants->refreshFactors();
  useOwnDeformation();
}

Plenarix::Plenarix(CopyOf, Plenarix& source)
    : SectionForceDeformation(source.getTag(), 0), constants(source.constants), strain(0), ownStrain{} {
  // A new holder is added by one that already holds the block, so the count cannot reach zero
  // meanwhile: no ordering is needed.
  constants->holders.fetch_add(1, std::memory_order_relaxed);
  useOwnDeformation();
}

Plenarix::~Plenarix() { release(constants); }

void Plenarix::useOwnDeformation() {
  strain.size = componentCount;
  strain.data = ownStrain;
  strain.borrowed = 1;
}

void Plenarix::release(Constants* block) {
  // The last holder's release sees every other holder's reads of the block done before it frees
  // the block (the usual release decrement and acquire fence of a shared count).
  if (block->holders.fetch_sub(1, std::memory_order_release) == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    delete block;
  }
}

// Every factor is formed by exactly the operations, in exactly the order, of the resultant and
// tangent formulas, so evaluating from them gives the same bits as evaluating the formulas.
void Plenarix::Constants::refreshFactors() {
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
  factors.negNuD = -factors.nuD;
  factors.twist = (1.0 - nu) * (D * -0.5);
  factors.S = (h * G) * shearCorrection;
}

void Plenarix::describe(OutputStream& stream, int) {
  const Constants& k = *constants;
  stream.write("Plenarix: \n ");
  stream.write("  Young's Modulus E1 = ").write(k.E1).write("\n");
  stream.write("  Young's Modulus E2 = ").write(k.E2).write("\n");
  stream.write("  Poisson's Ratio nu = ").write(k.nu).write("\n");
  stream.write("  Shear Modulus = ").write(k.G).write("\n");
  stream.write("  Thickness h = ").write(k.h).write("\n");
  stream.write("  Density rho = ").write(k.rhoH / k.h).write("\n");
}

const char* Plenarix::getClassTypeName() const { return "ElasticMembranePlate"; }

namespace {

// A host vector that claims entries without storage: refused, since its entries would be read
// through null; the deformation stays as it was.
int refuseDeformationWithoutStorage(int size) {
  plenarix::errorStream()
      .write("ElasticMembranePlateSection::setTrialSectionDeformation - deformation of ")
      .write(size)
      .write(" entries without storage\n");
  return -1;
}

}  // namespace

int Plenarix::setTrialSectionDeformation(const Vector& deformation) {
  // The usual case, eight entries into eight, is copied here; every entry is read before any is
  // written, so a deformation that overlaps `strain` is still copied as by assignment.
  if (deformation.size == componentCount && strain.size == componentCount) {
    const double* from = deformation.data;
    if (from == nullptr) [[unlikely]]
      return refuseDeformationWithoutStorage(deformation.size);
    const Pair e01 = loadPair(from);
    const Pair e23 = loadPair(from + 2);
    const Pair e45 = loadPair(from + 4);
    const Pair e67 = loadPair(from + 6);
    double* to = strain.data;
    storePair(to, e01);
    storePair(to + 2, e23);
    storePair(to + 4, e45);
    storePair(to + 6, e67);
    return 0;
  }
  if (deformation.size > 0 && deformation.data == nullptr) [[unlikely]] {
    return refuseDeformationWithoutStorage(deformation.size);
  }
  strain = deformation;
  return 0;
}

const Vector& Plenarix::getDeformation() { return strain; }

namespace {

// The eight resultants of the deformation e (eight entries) into out. Pairs of resultants whose
// formulas have the same shape are formed together, each lane exactly as its formula.
void evaluateResultant(const double* f_M, const double* e, double* out, double hG, double nuD, double D,
                       double twist, double S) {
  const Pair e01 = loadPair(e);
  const Pair e0 = {e01[0], e01[0]};
  const Pair e1 = {e01[1], e01[1]};
  // s0 = (c·M)·e1 + e0·M and s1 = (M·r)·e1 + ((nu·r)·M)·e0.
  storePair(out, loadPair(f_M + 1) * e1 + e0 * loadPair(f_M));
  out[2] = hG * e[2];
  // The bending and shear resultants are formed and then multiplied by 0.0, which keeps the sign
  // of a finite value and turns an infinity or NaN into NaN.
  // Entries 3 and 4 are read one by one: a pair read across the two pairs in which a deformation
  // was just stored could not be served from the stores in flight.
  const double e3 = e[3];
  const double e4 = e[4];
  const Pair e34 = {e3, e4};
  const Pair e43 = {e4, e3};
  const Pair nuDs = {nuD, nuD};
  const Pair Ds = {D, D};
  const Pair zeros = {0.0, 0.0};
  storePair(out + 3, flipSign(nuDs * e43 + e34 * Ds) * zeros);
  out[5] = (twist * e[5]) * 0.0;
  const Pair Ss = {S, S};
  storePair(out + 6, (loadPair(e + 6) * Ss) * zeros);
}

}  // namespace

const Vector& Plenarix::getResultant() {
  Vector& s = resultantObject;
  if (s.size < componentCount) return s;

  const Factors& f = constants->factors;
  if (strain.size >= componentCount) {
    evaluateResultant(&f.M, strain.data, s.data, f.hG, f.nuD, f.D, f.twist, f.S);
    return s;
  }
  // A deformation of fewer than eight entries is read as if the missing ones were 0.0.
  double shortStrain[componentCount] = {};
  if (strain.size > 0) std::copy_n(strain.data, strain.size, shortStrain);
  evaluateResultant(&f.M, shortStrain, s.data, f.hG, f.nuD, f.D, f.twist, f.S);
  return s;
}

const Matrix& Plenarix::getSectionTangent() {
  Matrix& K = tangentObject;
  // The shape the library makes is tested first and alone, so that this path keeps every value in
  // scratch registers and the other shapes cost it nothing.
  if (K.rows == componentCount && K.cols == componentCount) [[likely]] {
    // Only the five pairs of entries (two rows of one column) that hold the seven set entries are
    // written. Every other entry of the 8 × 8 tangent is +0.0 from its construction and stays so:
    // the library writes nothing else into it, and a host receives it read-only. Those 57 entries
    // therefore already hold the 0.0 that each evaluation sets, without 27 more stores per call.
    const Factors& f = constants->factors;
    double* k = K.data;
    storePair(k + 0, loadPair(&f.M));        // K(0,0) = M, K(1,0) = (nu·r)·M
    storePair(k + 8, loadPair(&f.cM));       // K(0,1) = (nu·r)·M, K(1,1) = M·r
    storePair(k + 18, Pair{f.Gh, 0.0});      // K(2,2) = G·h, K(3,2)
    storePair(k + 28, Pair{f.negNuD, 0.0});  // K(4,3) = −(nu·D), K(5,3)
    storePair(k + 34, Pair{0.0, f.negNuD});  // K(2,4), K(3,4) = −(nu·D)
    return K;
  }
  return tangentOfAnotherShape(K);
}

const Matrix& Plenarix::tangentOfAnotherShape(Matrix& K) const {
  if (K.rows < componentCount || K.cols < componentCount) return K;
  // A tangent of another shape (not one the library makes) is cleared whole first.
  const Factors& f = constants->factors;
  std::fill_n(K.data, K.elementCount, 0.0);
  K(0, 0) = f.M;
  K(0, 1) = f.cM;
  K(1, 0) = f.cM;
  K(1, 1) = f.Mr;
  K(2, 2) = f.Gh;
  // The bending diagonal stays +0.0; only the coupling of the two curvatures is kept.
  K(3, 4) = f.negNuD;
  K(4, 3) = f.negNuD;
  return K;
}

const Matrix& Plenarix::getInitialTangent() { return getSectionTangent(); }

double Plenarix::getAreaDensity() { return constants->rhoH; }

int Plenarix::commitTrial() { return 0; }
int Plenarix::revertToCommitted() { return 0; }
int Plenarix::revertToInitial() { return 0; }

SectionForceDeformation* Plenarix::clone() {
  // No object for the copy is no copy; nothing thrown reaches the host. The copy shares the
  // constants (the mass per unit area among them, carried as it is) and owns its deformation.
  auto* copy = new (std::nothrow) Plenarix(CopyOf{}, *this);
  if (copy == nullptr) {
    plenarix::errorStream().write("ElasticMembranePlateSection::getCopy() - out of memory creating the copy\n");
    return nullptr;
  }
  plenarix::assign(copy->strain, strain);
  return copy;
}

const ID& Plenarix::getComponentCodes() { return plenarix::sharedCodes(); }

int Plenarix::getComponentCount() { return componentCount; }
