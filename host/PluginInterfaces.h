// The host's own declarations of the operation orders of a plug-in's objects: how a Zendrix host
// calls a section, its recorded responses and their value holders without the plug-in's headers.
//
// Warning: the order of the virtual operations in each class below is the plug-in's binary
// interface (Itanium C++ ABI). The host calls them by position, so a row added, dropped or moved
// here calls the wrong operation. Only ever append, in step with the plug-in.
//
// None of these classes is ever constructed by the host: they only describe objects that the
// plug-in makes. They hold no fields beyond those of the shared bases.
#pragma once

#include <iosfwd>

#include "boundary/services/HostServices.h"
#include "section/bases/MovableObject.h"
#include "section/bases/TaggedObject.h"

struct Vector;
struct Matrix;
struct ID;
// The plug-in's value holder and recorded response, known to the host by name only; the views
// below give their operations.
class Information;
class Response;

namespace zdx {

class InformationView;
class ResponseView;

// A section, as the host sees it. Its TaggedObject view (at the object's address) carries the
// section operations below after TaggedObject's destructor and describe; its MovableObject view
// carries the transfer operations of MovableObject. Delete it through either view.
//
// Every Vector, Matrix and ID returned by reference stays owned by the plug-in and is read-only;
// its contents last until the next call that fills the same object, which for the resultant and
// the tangent may be an evaluation of any other section of the same plug-in: copy before that.
class Section : public TaggedObject, public MovableObject {
 public:
  Section() = delete;

  // Recorded responses. createResponse writes a header to `output` and returns a new response
  // owned by the caller, or null; the other two fill `info` and return 0, or -1.
  virtual Response* createResponse(const char** argv, int argc, OutputStream& output) = 0;
  virtual int readResponse(int responseID, Information& info) = 0;
  virtual int readResponseSensitivity(int responseID, int gradIndex, Information& info) = 0;

  virtual void refresh() = 0;
  virtual int setTrialSectionDeformationTemperature(const Vector& deformation,
                                                    const double* temperatureData) = 0;
  virtual int setTrialSectionDeformation(const Vector& deformation) = 0;
  virtual const Vector& getDeformation() = 0;
  virtual const Vector& getResultant() = 0;
  virtual const Matrix& getSectionTangent() = 0;
  virtual const Matrix& getInitialTangent() = 0;
  virtual const Matrix& getSectionFlexibility() = 0;
  virtual const Matrix& getInitialFlexibility() = 0;
  virtual double getAreaDensity() = 0;
  virtual int commitTrial() = 0;
  virtual int revertToCommitted() = 0;
  virtual int revertToInitial() = 0;
  // A new copy, owned by the caller.
  virtual Section* clone() = 0;
  virtual const ID& getComponentCodes() = 0;
  virtual int getComponentCount() = 0;
  virtual const Vector& getResultantSensitivity(int gradIndex, bool conditional) = 0;
  virtual const Vector& getDeformationSensitivity(int gradIndex) = 0;
  virtual const Matrix& getSectionTangentSensitivity(int gradIndex) = 0;
  virtual const Matrix& getSectionFlexibilitySensitivity(int gradIndex) = 0;
  virtual const Matrix& getInitialTangentSensitivity(int gradIndex) = 0;
  virtual const Matrix& getInitialFlexibilitySensitivity(int gradIndex) = 0;
  virtual double getAreaDensitySensitivity(int gradIndex) = 0;
  virtual int saveSensitivity(const Vector& deformationSensitivity, int gradIndex,
                              int gradientCount) = 0;
  virtual const Vector& getTemperatureStress(const double* temperatureData) = 0;
};

// The object layout the views rely on: TaggedObject (table pointer and tag) at offset 0, then
// MovableObject (table pointer, classTag, dbTag) at offset 16.
static_assert(sizeof(TaggedObject) == 16);
static_assert(sizeof(MovableObject) == 16 && alignof(MovableObject) == 8);
static_assert(sizeof(Section) == 32);

// A value holder of the plug-in: one value of one kind (1 int, 2 double, 3 ID, 4 Vector,
// 5 Matrix) and a text.
class InformationView {
 public:
  InformationView() = delete;
  virtual ~InformationView() = default;

  virtual int putInt(int value) = 0;
  virtual int putDouble(double value) = 0;
  virtual int putID(const ID& value) = 0;
  virtual int putVector(const Vector& value) = 0;
  virtual int putMatrix(const Matrix& value) = 0;
  virtual int putText(const char* text) = 0;
  // The value, each entry followed by a blank (a matrix row by row, each row ending in "\n").
  virtual void printTo(std::ostream& stream, int flag) = 0;
  virtual void printTo(OutputStream& stream, int flag) = 0;
  // The value flattened into a Vector owned by the holder; null when there is none.
  virtual Vector* asVector() = 0;
};

// A recorded response of the plug-in: deleting it releases its value holder, never the section
// that answers it.
class ResponseView {
 public:
  ResponseView() = delete;
  virtual ~ResponseView() = default;

  // Refreshes the value from the answering section: 0, or negative.
  virtual int fetch() = 0;
  virtual int fetchSensitivity(int gradIndex) = 0;
  virtual InformationView& information() = 0;
  virtual void printTo(std::ostream& stream, int flag) = 0;
  virtual void printTo(OutputStream& stream, int flag) = 0;
};

// What ZDX_<Type> returns is the address of the new section's TaggedObject view.
inline Section* asSection(void* object) {
  return static_cast<Section*>(static_cast<TaggedObject*>(object));
}

// The plug-in's response and value-holder types are the objects these views describe.
inline ResponseView* asResponseView(Response* response) {
  return reinterpret_cast<ResponseView*>(response);
}
inline InformationView& asInformationView(Information& info) {
  return reinterpret_cast<InformationView&>(info);
}
inline Information& asInformation(InformationView& view) {
  return reinterpret_cast<Information&>(view);
}

}  // namespace zdx
