// The host's own declarations of the operation orders of a plug-in's objects: how a Zendrix host
// calls a section, its recorded responses and their value holders without the plug-in's headers.
//
// The order of the virtual operations in each class below is the plug-in's binary interface
// (Itanium C++ ABI), written down once in boundary/services/OperationTables.h: the classes are
// declared from its rows.
//
// None of these classes is ever constructed by the host: they only describe objects that the
// plug-in makes. They hold no fields beyond those of the shared bases.
#pragma once

#include <iosfwd>

#include "boundary/services/HostServices.h"
#include "boundary/services/OperationTables.h"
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

  // The section operations, in the order of boundary/services/OperationTables.h: recorded
  // responses (createResponse writes a header to `output` and returns a new response owned by the
  // caller, or null; the other two fill `info` and return 0, or -1), trial deformations and their
  // results, state changes, clone (a new copy owned by the caller), and sensitivities.
  using SelfPointer = Section*;
  ZDX_MATERIAL_OPERATIONS(ZDX_PURE_OPERATION)
  ZDX_SECTION_OPERATIONS(ZDX_PURE_OPERATION)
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

  // printTo writes the value, each entry followed by a blank (a matrix row by row, each row
  // ending in "\n"); asVector gives the value flattened into a Vector owned by the holder, or null
  // when there is none.
  ZDX_INFORMATION_OPERATIONS(ZDX_PURE_OPERATION)
};

// A recorded response of the plug-in: deleting it releases its value holder, never the section
// that answers it.
class ResponseView {
 public:
  ResponseView() = delete;
  virtual ~ResponseView() = default;

  // fetch refreshes the value from the answering section: 0, or negative.
  using InformationReference = InformationView&;
  ZDX_RESPONSE_OPERATIONS(ZDX_PURE_OPERATION)
};

// What ZDX_<Type> returns is the address of the new section's TaggedObject view.
inline Section* asSection(void* object) { return static_cast<Section*>(static_cast<TaggedObject*>(object)); }

// The plug-in's response and value-holder types are the objects these views describe.
inline ResponseView* asResponseView(Response* response) { return reinterpret_cast<ResponseView*>(response); }
inline InformationView& asInformationView(Information& info) { return reinterpret_cast<InformationView&>(info); }
inline Information& asInformation(InformationView& view) { return reinterpret_cast<Information&>(view); }

}  // namespace zdx
