// Joins the two views of every section and carries the response operations that a recorded
// response calls back.
#pragma once

#include "section/bases/MovableObject.h"
#include "section/bases/TaggedObject.h"

class OutputStream;
class Response;

class Material : public TaggedObject, public MovableObject {
 public:
  Material(int objectTag, int objectClassTag) : TaggedObject(objectTag), MovableObject(objectClassTag) {}
  ~Material() override = default;

  // A new response for the quantity named by argv[0], after writing its header to `output`;
  // null when nothing matches. The caller owns it.
  virtual Response* createResponse(const char** argv, int argc, OutputStream& output) = 0;
  // Puts the current value of a response into `info`: 0, or -1 for an unknown id.
  virtual int readResponse(int responseID, Information& info) = 0;
  virtual int readResponseSensitivity(int responseID, int gradIndex, Information& info) = 0;
};
