// What each part of a membrane model holds before its solve: a square of n x n quadrilaterals
// (structuredMesh, clamped on one side, loaded on the other) built step by step, with the bytes
// the allocator has handed out (GNU C library's mallinfo2: small blocks and mapped ones) and the
// resident size after each step. Freed memory that the allocator keeps for reuse shows in the
// resident size only.
//
//   membrane_parts ELEMENTS
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/LoadedPlugin.h"
#include "bench/ProcessStatus.h"
#include "host/membrane/Mesh.h"
#include "host/membrane/Model.h"
#include "host/membrane/System.h"

namespace {

double inUseMegabytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double residentMegabytes() { return static_cast<double>(bench::statusKilobytes("VmRSS")) / 1024.0; }

struct Mark {
  double inUse = inUseMegabytes();
  double resident = residentMegabytes();
};

void report(const char* part, const Mark& before, const Mark& after) {
  std::printf("| %s | %.0f MB | %.0f MB |\n", part, after.inUse - before.inUse, after.resident - before.resident);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: membrane_parts ELEMENTS\n");
    return 2;
  }
  const int n = static_cast<int>(std::lround(std::sqrt(std::atof(argv[1]))));
  zdx::membrane::initializePetsc({});
  int status = 0;
  {
    bench::LoadedPlugin plugin(PLENARIX_PLUGIN_FILE);
    zdx::Section* section = plugin.makeSection({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002"});
    {
      zdx::membrane::Model model;
      zdx::membrane::Model::System system;
      const auto lookup = [section](int tag) { return tag == 1 ? section : nullptr; };
      try {
        std::printf("| %d quadrilaterals | allocated | resident |\n|---|---:|---:|\n", n * n);
        const Mark start;
        zdx::membrane::MeshPart part = zdx::membrane::structuredMesh("p", 1, {0, 0, 1, 0, 1, 1, 0, 1}, n, n, false,
                                                                     1, 1);
        const Mark generated;
        report("the generator's mesh", start, generated);
        model.addMesh(part, lookup);
        part = zdx::membrane::MeshPart{};
        model.impose(model.boundaryNodeTags("p.left"), 0, 0.0);
        model.impose(model.boundaryNodeTags("p.left"), 1, 0.0);
        model.addTraction("p.right", 1000, 100);
        const Mark described;
        report("the model description (the generator's mesh freed)", start, described);
        model.distribute();
        const Mark distributed;
        report("the partition and the section copies", described, distributed);
        model.numberUnknowns(system);
        const Mark numbered;
        report("the numbering's row counts", distributed, numbered);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "membrane_parts: %s\n", failure.what());
        status = 1;
      }
    }
    delete static_cast<TaggedObject*>(section);
  }
  zdx::membrane::finalizePetsc();
  return status;
}
