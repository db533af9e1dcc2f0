/*
 * Ties a recorded value to the Material that supplies it: the base class holds the initial copy,
 * and each fetch passes that same Information to the Material to overwrite and returns its status.
 */
#include "framework/MaterialResponse.h"

#include "section/Material.h"

MaterialResponse::MaterialResponse(Material* answering, int id, const Vector& value)
    : Response(value), material(answering), responseID(id) {}

MaterialResponse::MaterialResponse(Material* answering, int id, const Matrix& value)
    : Response(value), material(answering), responseID(id) {}

MaterialResponse::~MaterialResponse() = default;

int MaterialResponse::fetch() { return material->readResponse(responseID, info); }

int MaterialResponse::fetchSensitivity(int gradIndex) {
  return material->readResponseSensitivity(responseID, gradIndex, info);
}
