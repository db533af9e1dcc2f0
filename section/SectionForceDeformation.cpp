/*
 * Supplies the fallbacks a concrete section inherits for operations it does not override: trial
 * deformations and sensitivities are refused with -1, densities are 0.0, and temperature stress
 * falls back on the section's own resultant.
 */
#include "section/SectionForceDeformation.h"

#include "boundary/services/ErrorStream.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

SectionForceDeformation::SectionForceDeformation(int sectionTag, int sectionClassTag)
    : Material(sectionTag, sectionClassTag), defaultMatrix(nullptr), defaultVector(nullptr) {}

SectionForceDeformation::~SectionForceDeformation() {
  // Deleting needs the complete types, hence the Matrix.h and Vector.h includes; a pointer still
  // null from construction is skipped.
  delete defaultMatrix;
  delete defaultVector;
}

void SectionForceDeformation::refresh() {}

int SectionForceDeformation::setTrialSectionDeformationTemperature(const Vector&, const double*) {
  plenarix::errorStream().write(
      "SectionForceDeformation::setTrialSectionDeformationTemperature (strain, tData) - should not "
      "be called\n");
  return -1;
}

int SectionForceDeformation::setTrialSectionDeformation(const Vector&) {
  plenarix::errorStream().write(
      "SectionForceDeformation::setTrialSectionDeformation(strain) - should not be called\n");
  return -1;
}

double SectionForceDeformation::getAreaDensity() { return 0.0; }

double SectionForceDeformation::getAreaDensitySensitivity(int) { return 0.0; }

// Refuses without writing a message, so the -1 is the caller's only sign.
int SectionForceDeformation::saveSensitivity(const Vector&, int, int) { return -1; }

const Vector& SectionForceDeformation::getTemperatureStress(const double*) {
  plenarix::errorStream().write(
      "SectionForceDeformation::getTemperatureStress(double *dataMixed) - should not be called\n");
  // The virtual call reaches the derived section's resultant; the temperature data plays no part
  // in it.
  return getResultant();
}
