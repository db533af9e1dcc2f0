#include "boundary/exports/SectionCommand.h"

#include <new>

#include "boundary/services/Binding.h"
#include "boundary/services/ErrorStream.h"
#include "matrix/Storage.h"
#include "section/Plenarix.h"

namespace plenarix {

void* runSectionCommand() {
  if (firstSectionCommand()) errorStream().write("Plenarix called from user dll\n");

  if (remainingWords() <= 5) {
    errorStream().write("WARNING insufficient arguments\n");
    errorStream().write("Want: section Plenarix tag? E1? E2? ni? G? h? <rho?>\n");
    return nullptr;
  }

  int tag = 0;
  int count = 1;
  if (readBoundInts(&count, &tag) < 0) {
    errorStream().write("WARNING invalid tag\n");
    return nullptr;
  }

  // E1, E2, nu, G, h, rho; with only five numbers given, rho stays 0.0.
  double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const int remaining = remainingWords();
  count = remaining < 6 ? remaining : 6;
  if (readBoundDoubles(&count, values) < 0) {
    errorStream().write("WARNING invalid double values\n");
    return nullptr;
  }

  // The section object and the block of its constants are two requests; either failing is the
  // same warning.
  SectionForceDeformation* section = nullptr;
  try {
    section = storage::requestObject<Plenarix>(tag, values[0], values[1], values[2], values[3], values[4],
                                               values[5]);
  } catch (const std::bad_alloc&) {
    section = nullptr;
  }
  if (section == nullptr) {
    errorStream().write("WARNING out of memory creating section Plenarix\n");
    return nullptr;
  }
  // The host sees the section through the address of its first view.
  return static_cast<TaggedObject*>(section);
}

}  // namespace plenarix
