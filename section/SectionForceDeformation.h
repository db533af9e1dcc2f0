// The abstract section: what the host's elements drive, with the defaults every section inherits.
#pragma once

#include "section/Material.h"

struct Vector;
struct Matrix;
struct ID;

// The order of the virtual operations below is the host's interface: the host calls them by
// position. It is the order of the rows of boundary/services/OperationTables.h, from which the
// host's view is declared; tests/interface/OperationSlotTest.cpp compares the two. Append only.
//
// Every Vector, Matrix and ID returned by reference stays owned by the section or the library and
// is read-only to the caller; its contents last until the next call that writes the same object.
class SectionForceDeformation : public Material {
 public:
  SectionForceDeformation(int tag, int classTag);
  // Deletes defaultMatrix and defaultVector when present.
  ~SectionForceDeformation() override;
  // Copies are made by clone, which shares nothing with the source.
  SectionForceDeformation(const SectionForceDeformation&) = delete;
  SectionForceDeformation& operator=(const SectionForceDeformation&) = delete;

  // Response recording (framework/ResponseRecording.cpp).
  Response* createResponse(const char** argv, int argc, OutputStream& output) override;
  int readResponse(int responseID, Information& info) override;
  int readResponseSensitivity(int responseID, int gradIndex, Information& info) override;

  virtual void refresh();
  // Writes a "should not be called" message and returns -1.
  virtual int setTrialSectionDeformationTemperature(const Vector& deformation, const double* temperatureData);
  virtual int setTrialSectionDeformation(const Vector& deformation);
  virtual const Vector& getDeformation() = 0;
  virtual const Vector& getResultant() = 0;
  virtual const Matrix& getSectionTangent() = 0;
  virtual const Matrix& getInitialTangent() = 0;
  // Flexibility (framework/Flexibility.cpp).
  virtual const Matrix& getSectionFlexibility();
  virtual const Matrix& getInitialFlexibility();
  virtual double getAreaDensity();  // 0.0
  virtual int commitTrial() = 0;
  virtual int revertToCommitted() = 0;
  virtual int revertToInitial() = 0;
  // A new copy, owned by the caller.
  virtual SectionForceDeformation* clone() = 0;
  virtual const ID& getComponentCodes() = 0;
  virtual int getComponentCount() = 0;
  // Sensitivities (framework/Sensitivity.cpp).
  virtual const Vector& getResultantSensitivity(int gradIndex, bool conditional);
  virtual const Vector& getDeformationSensitivity(int gradIndex);
  virtual const Matrix& getSectionTangentSensitivity(int gradIndex);
  virtual const Matrix& getSectionFlexibilitySensitivity(int gradIndex);
  virtual const Matrix& getInitialTangentSensitivity(int gradIndex);
  virtual const Matrix& getInitialFlexibilitySensitivity(int gradIndex);
  virtual double getAreaDensitySensitivity(int gradIndex);  // 0.0
  virtual int saveSensitivity(const Vector& deformationSensitivity, int gradIndex,
                              int gradientCount);  // -1
  // Writes a "should not be called" message, then answers getResultant.
  virtual const Vector& getTemperatureStress(const double* temperatureData);

 protected:
  // Result objects of the defaults, created on first use and owned by the section. The
  // matrix-valued defaults all share defaultMatrix; the vector-valued ones share defaultVector.
  Matrix* defaultMatrix;
  Vector* defaultVector;
};
