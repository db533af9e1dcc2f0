#include "framework/MaterialResponse.h"

#include "section/Material.h"

MaterialResponse::MaterialResponse(Material* material, int responseID, const Vector& value)
    : Response(value), material(material), responseID(responseID) {}

MaterialResponse::MaterialResponse(Material* material, int responseID, const Matrix& value)
    : Response(value), material(material), responseID(responseID) {}

MaterialResponse::~MaterialResponse() = default;

int MaterialResponse::fetch() { return material->readResponse(responseID, info); }

int MaterialResponse::fetchSensitivity(int gradIndex) {
  return material->readResponseSensitivity(responseID, gradIndex, info);
}
