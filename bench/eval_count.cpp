// A fixed number of section evaluations, for counting instructions under callgrind:
//   eval_count plugin N      N times, through the loaded shared object: a deformation of unchanged
//                            size, the resultant, the tangent;
//   eval_count reference N   N times, the same with the reference that evaluates the formulas
//                            as written.
// Everything but the loop is the same for every N, so the difference of the counts of two runs,
// divided by the difference of their N, is the cost of one evaluation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LoadedPlugin.h"
#include "ReferenceSection.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace {

constexpr double strainEntries[8] = {1.0e-3, -2.5e-4, 3.0e-4, 1.5e-2, -7.0e-3, 2.0e-3, 4.0e-4, -1.0e-4};

// Tells the compiler that memory may have changed: nothing is carried from one pass to the next.
inline void clobberMemory() { asm volatile("" : : : "memory"); }

inline void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

void runPlugin(long count) {
  bench::LoadedPlugin plugin(PLENARIX_PLUGIN_FILE);
  zdx::Section* section = plugin.makeSection({"7", "30", "12", "0.25", "5", "0.2", "2.4"});
  Vector deformation(8);
  for (int i = 0; i < 8; ++i) deformation(i) = strainEntries[i];
  for (long n = 0; n < count; ++n) {
    section->setTrialSectionDeformation(deformation);
    keep(section->getResultant().data);
    keep(section->getSectionTangent().data);
    clobberMemory();
  }
  delete section;
}

void runReference(long count) {
  bench::ReferenceSection reference{30.0, 12.0, 0.25, 5.0, 0.2};
  for (long n = 0; n < count; ++n) {
    reference.setTrial(strainEntries);
    keep(reference.getResultant());
    keep(reference.getTangent());
    clobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "reference") != 0)) {
    std::fprintf(stderr, "usage: eval_count plugin|reference N\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  if (std::strcmp(argv[1], "plugin") == 0) {
    runPlugin(count);
  } else {
    runReference(count);
  }
  return 0;
}
