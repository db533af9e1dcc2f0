// The operation tables a host calls by position, each written down once, in order.
//
// Warning: the order of the rows below is the plug-in's binary interface (Itanium C++ ABI): the
// host calls each operation by its position in the table. Only ever append, in step with the
// library's classes (section/SectionForceDeformation.h, section/Material.h,
// framework/Information.h, framework/Response.h); tests/interface/OperationSlotTest.cpp compares
// the position of every row in the library's class with its position in the host's declaration.
//
// Each table starts with the virtual destructor (two slots), which the rows leave out. A row is
//   X(result type, operation, (parameters))
// where `SelfPointer` is the declaring class's own pointer type and `InformationReference` the
// reference to the value holder that the declaring side knows (the library's Information, the
// host's view of it). The two object bases TaggedObject and MovableObject and the tagged storage
// and its iterator are one declaration that both sides include, and are not listed here.
#pragma once

// The section's TaggedObject view: after TaggedObject's destructor and describe, the response
// operations that every Material carries ...
#define ZDX_MATERIAL_OPERATIONS(X)                                                  \
  X(Response*, createResponse, (const char** argv, int argc, OutputStream& output)) \
  X(int, readResponse, (int responseID, Information& info))                         \
  X(int, readResponseSensitivity, (int responseID, int gradIndex, Information& info))

// ... then the section's own operations.
#define ZDX_SECTION_OPERATIONS(X)                                                                           \
  X(void, refresh, ())                                                                                      \
  X(int, setTrialSectionDeformationTemperature, (const Vector& deformation, const double* temperatureData)) \
  X(int, setTrialSectionDeformation, (const Vector& deformation))                                           \
  X(const Vector&, getDeformation, ())                                                                      \
  X(const Vector&, getResultant, ())                                                                        \
  X(const Matrix&, getSectionTangent, ())                                                                   \
  X(const Matrix&, getInitialTangent, ())                                                                   \
  X(const Matrix&, getSectionFlexibility, ())                                                               \
  X(const Matrix&, getInitialFlexibility, ())                                                               \
  X(double, getAreaDensity, ())                                                                             \
  X(int, commitTrial, ())                                                                                   \
  X(int, revertToCommitted, ())                                                                             \
  X(int, revertToInitial, ())                                                                               \
  X(SelfPointer, clone, ())                                                                                 \
  X(const ID&, getComponentCodes, ())                                                                       \
  X(int, getComponentCount, ())                                                                             \
  X(const Vector&, getResultantSensitivity, (int gradIndex, bool conditional))                              \
  X(const Vector&, getDeformationSensitivity, (int gradIndex))                                              \
  X(const Matrix&, getSectionTangentSensitivity, (int gradIndex))                                           \
  X(const Matrix&, getSectionFlexibilitySensitivity, (int gradIndex))                                       \
  X(const Matrix&, getInitialTangentSensitivity, (int gradIndex))                                           \
  X(const Matrix&, getInitialFlexibilitySensitivity, (int gradIndex))                                       \
  X(double, getAreaDensitySensitivity, (int gradIndex))                                                     \
  X(int, saveSensitivity, (const Vector& deformationSensitivity, int gradIndex, int gradientCount))         \
  X(const Vector&, getTemperatureStress, (const double* temperatureData))

// A value holder: one value of one kind (1 int, 2 double, 3 ID, 4 Vector, 5 Matrix) and a text.
#define ZDX_INFORMATION_OPERATIONS(X)                 \
  X(int, putInt, (int value))                         \
  X(int, putDouble, (double value))                   \
  X(int, putID, (const ID& value))                    \
  X(int, putVector, (const Vector& value))            \
  X(int, putMatrix, (const Matrix& value))            \
  X(int, putText, (const char* text))                 \
  X(void, printTo, (std::ostream & stream, int flag)) \
  X(void, printTo, (OutputStream & stream, int flag)) \
  X(Vector*, asVector, ())

// A recorded response.
#define ZDX_RESPONSE_OPERATIONS(X)                    \
  X(int, fetch, ())                                   \
  X(int, fetchSensitivity, (int gradIndex))           \
  X(InformationReference, information, ())            \
  X(void, printTo, (std::ostream & stream, int flag)) \
  X(void, printTo, (OutputStream & stream, int flag))

// Declares one row as a pure operation: what a host's view of a table is made of.
#define ZDX_PURE_OPERATION(result, name, parameters) virtual result name parameters = 0;
