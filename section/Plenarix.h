// The elastic membrane-plate section with orthotropic in-plane stiffness.
#pragma once

#include <atomic>
#include <cstddef>

#include "matrix/Vector.h"
#include "section/SectionForceDeformation.h"

// Maps the eight generalised deformations (three membrane strains, three curvatures, two transverse
// shear strains) to eight resultants and an 8 × 8 tangent. Only the membrane resultants carry
// values; the bending and shear resultants are computed and multiplied by 0.0. No history.
//
// getResultant and getSectionTangent fill library-wide objects shared by every section, so a
// caller copies a result before evaluating another section.
//
// A host keeps one copy per integration point, so a copy holds only what is its own: the
// deformation, stored inside the object. The constants and the factors formed from them are the
// same in every copy of one section and live in one immutable block that the copies share,
// counted, and that the last of them releases; a section whose constants change (recvSelf) moves
// to a block of its own first, so that the copies made before keep the constants they had.
class Plenarix : public SectionForceDeformation {
 public:
  Plenarix(int tag, double E1, double E2, double nu, double G, double h, double rho);
  ~Plenarix() override;

  void describe(OutputStream& stream, int flag) override;

  const char* getClassTypeName() const override;
  int sendSelf(int commitTag, DataChannel& channel) override;
  int recvSelf(int commitTag, DataChannel& channel, ObjectBroker& broker) override;

  int setTrialSectionDeformation(const Vector& deformation) override;
  const Vector& getDeformation() override;
  const Vector& getResultant() override;
  const Matrix& getSectionTangent() override;
  const Matrix& getInitialTangent() override;
  double getAreaDensity() override;
  int commitTrial() override;
  int revertToCommitted() override;
  int revertToInitial() override;
  SectionForceDeformation* clone() override;
  const ID& getComponentCodes() override;
  int getComponentCount() override;

 private:
  // Constant-only factors of the resultant and tangent, each formed by exactly the operations of
  // the formulas, so that evaluation multiplies by them with bit-identical results.
  struct Factors {
    // M, cM and Mr stay adjacent and in this order: {M, cM} and {cM, Mr} are read as pairs.
    double M;       // (E1 / (1 − (nu·(E2/E1))·nu))·h
    double cM;      // (nu·r)·M, the membrane coupling
    double Mr;      // M·r
    double hG;      // h·G
    double Gh;      // G·h (differs from h·G in the NaN payload it keeps)
    double D;       // (((h·h)·h)·E1) / 12 / (1 − nu·nu)
    double nuD;     // nu·D
    double negNuD;  // −(nu·D), the bending coupling of the tangent
    double twist;   // (1 − nu)·(D·−0.5)
    double S;       // (h·G)·0.8333333333333334
  };
  // The evaluation reads {M, cM} and {cM, Mr} as pairs of adjacent doubles.
  static_assert(offsetof(Factors, cM) == offsetof(Factors, M) + sizeof(double));
  static_assert(offsetof(Factors, Mr) == offsetof(Factors, cM) + sizeof(double));

  // The constants of one section and their factors, shared by the section and its copies. Never
  // changed while more than one holds it. The count is atomic because copies may be made and
  // deleted on different threads (one section at a time each).
  struct Constants {
    Factors factors;  // first, so that the evaluation reaches it at the block's own address
    double E1;
    double E2;
    double nu;
    double G;
    double h;
    double rhoH;  // density times h, as given at construction (or received)
    std::atomic<long> holders;

    // Recomputes the factors from the constants; called whenever the constants change.
    void refreshFactors();
  };

  struct CopyOf {};
  // A copy of `source`'s tag sharing its constants, with a deformation of eight zeros (clone then
  // copies the source's deformation into it).
  Plenarix(CopyOf, Plenarix& source);
  // Makes the deformation this object's own inline storage.
  void useOwnDeformation();
  // Drops this section's hold on its constants, releasing the block when it was the last.
  static void release(Constants* block);
  // getSectionTangent for a tangent object of a shape other than 8 × 8, kept out of its path.
  [[gnu::noinline]] const Matrix& tangentOfAnotherShape(Matrix& K) const;

  Constants* constants;  // never null
  // The deformation: borrows `ownStrain` unless a deformation of another size than eight was set.
  Vector strain;
  double ownStrain[8];
};
