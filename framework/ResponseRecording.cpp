// Response recording defaults of every section: the tagged header of a recorded quantity, the
// response bound to the section, and the values that the response fetches.
#include <cstring>
#include <new>

#include "boundary/services/HostServices.h"
#include "framework/Information.h"
#include "framework/MaterialResponse.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "section/SectionForceDeformation.h"

namespace {

// Response ids, shared by createResponse and the two readers.
enum ResponseId {
  deformationsId = 1,
  forcesId = 2,
  forceAndDeformationId = 4,
  stiffnessId = 12,
  flexibilityId = 13,
};

// Header names of a section component, by its component code.
const char* deformationName(int code) {
  switch (code) {
    case 1:
      return "kappaZ";
    case 2:
      return "eps";
    case 3:
      return "gammaY";
    case 4:
      return "kappaY";
    case 5:
      return "gammaZ";
    case 6:
      return "theta";
    default:
      return "Unknown";
  }
}

const char* forceName(int code) {
  switch (code) {
    case 1:
      return "Mz";
    case 2:
      return "P";
    case 3:
      return "Vy";
    case 4:
      return "My";
    case 5:
      return "Vz";
    case 6:
      return "T";
    default:
      return "Unknown";
  }
}

void tagComponents(OutputStream& output, const ID& codes, int order, const char* (*name)(int code)) {
  for (int i = 0; i < order; ++i) output.valueTag("ResponseType", name(codes(i)));
}

bool matches(const char* word, const char* keyword) { return word != nullptr && std::strcmp(word, keyword) == 0; }

// The Vector of `info` that a reader fills in place, made at least `needed` long first (created
// when missing, lengthened when short); null when the storage for that cannot be had.
Vector* heldVectorOfLength(Information& info, int needed) {
  if (info.vectorValue == nullptr || info.vectorValue->size < needed) {
    const Vector fresh(needed);
    if (fresh.size < needed) return nullptr;
    info.putVector(fresh);
  }
  if (info.vectorValue == nullptr || info.vectorValue->size < needed) return nullptr;
  return info.vectorValue;
}

// As heldVectorOfLength, but a longer Vector is also made exactly `needed` long.
Vector* heldVectorOfExactLength(Information& info, int needed) {
  if (info.vectorValue != nullptr && info.vectorValue->size != needed) {
    const Vector fresh(needed);
    if (fresh.size < needed) return nullptr;
    info.putVector(fresh);
  }
  return heldVectorOfLength(info, needed);
}

}  // namespace

Response* SectionForceDeformation::createResponse(const char** argv, int argc, OutputStream& output) {
  const ID& codes = getComponentCodes();
  const int order = getComponentCount();

  output.openTag("SectionOutput");
  output.addAttribute("secType", getClassTypeName());
  output.addAttribute("secTag", getTag());

  // Only the first word names the quantity; with no word at all nothing matches.
  const char* word = (argv != nullptr && argc >= 1) ? argv[0] : nullptr;

  Response* response = nullptr;
  if (matches(word, "deformations") || matches(word, "deformation")) {
    tagComponents(output, codes, order, deformationName);
    response = new (std::nothrow) MaterialResponse(this, deformationsId, getDeformation());
  } else if (matches(word, "forces") || matches(word, "force")) {
    tagComponents(output, codes, order, forceName);
    response = new (std::nothrow) MaterialResponse(this, forcesId, getResultant());
  } else if (matches(word, "forceAndDeformation")) {
    tagComponents(output, codes, order, deformationName);
    tagComponents(output, codes, order, forceName);
    const Vector zeros(2 * getComponentCount());
    response = new (std::nothrow) MaterialResponse(this, forceAndDeformationId, zeros);
  } else if (matches(word, "stiffness")) {
    response = new (std::nothrow) MaterialResponse(this, stiffnessId, getSectionTangent());
  } else if (matches(word, "flexibility")) {
    response = new (std::nothrow) MaterialResponse(this, flexibilityId, getSectionFlexibility());
  }

  output.closeTag();
  return response;
}

int SectionForceDeformation::readResponse(int responseID, Information& info) {
  switch (responseID) {
    case deformationsId:
      return info.putVector(getDeformation());
    case forcesId:
      return info.putVector(getResultant());
    case forceAndDeformationId: {
      const Vector& deformation = getDeformation();
      const Vector& resultant = getResultant();
      const int order = getComponentCount();
      // Meant for the Vector of 2·order entries that createResponse made; any other is made that
      // long first, so nothing is written past its end.
      Vector* both = heldVectorOfLength(info, 2 * order);
      if (both == nullptr) return -1;
      // A deformation or resultant shorter than the order (a host may set a deformation of any
      // size) contributes 0.0 for its missing entries instead of being read past its end.
      for (int i = 0; i < order; ++i) {
        (*both)(i) = i < deformation.size ? deformation(i) : 0.0;
        (*both)(order + i) = i < resultant.size ? resultant(i) : 0.0;
      }
      return info.putVector(*both);
    }
    case stiffnessId:
      return info.putMatrix(getSectionTangent());
    case flexibilityId:
      return info.putMatrix(getSectionFlexibility());
    default:
      return -1;
  }
}

int SectionForceDeformation::readResponseSensitivity(int responseID, int gradIndex, Information& info) {
  switch (responseID) {
    case deformationsId: {
      const Vector& dE = getDeformationSensitivity(gradIndex);
      // Vector assignment adopts dE's size; a missing Vector is created as a copy.
      if (info.vectorValue == nullptr) return info.putVector(dE);
      Vector& v = *info.vectorValue;
      v = dE;
      return info.putVector(v);
    }
    case forcesId: {
      const Matrix& K = getSectionTangent();
      const Vector& dE = getDeformationSensitivity(gradIndex);
      const Vector& dS = getResultantSensitivity(gradIndex, true);
      // v = K·dE + dS, with one entry per row of K. The products read K down its rows for as many
      // columns as dE has entries and dS for every entry of v, so v is made exactly K's row count
      // long, and operands that do not conform are refused rather than read past their ends.
      if (dE.size > K.cols || dS.size < K.rows) return -1;
      Vector* v = heldVectorOfExactLength(info, K.rows);
      if (v == nullptr) return -1;
      v->addMatrixTimesVector(0.0, K, dE, 1.0);
      v->addScaled(1.0, dS, 1.0);
      return info.putVector(*v);
    }
    default:
      return -1;
  }
}
