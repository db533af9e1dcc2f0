// The response that sections hand out: refreshed by asking the section again.
#pragma once

#include "framework/Response.h"

class Material;

// The order of the virtual operations is the host's interface (those of Response, overridden in
// the same places).
//
// Warning: `material` is not owned; the object that made the response must outlive it.
class MaterialResponse : public Response {
 public:
  // `value` serves only as the initial value and its size; the caller keeps it.
  MaterialResponse(Material* material, int responseID, const Vector& value);
  MaterialResponse(Material* material, int responseID, const Matrix& value);

  ~MaterialResponse() override;
  // material->readResponse(responseID, info), its status unchanged.
  int fetch() override;
  // material->readResponseSensitivity(responseID, gradIndex, info), its status unchanged.
  int fetchSensitivity(int gradIndex) override;

 private:
  Material* material;
  int responseID;
};
