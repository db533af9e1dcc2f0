// The memory a host pays for each copy of a section: `clone_bytes N` clones one section of the
// loaded plug-in N times, keeps every copy, and prints the growth of the process's resident size
// (and of its high-water mark) divided by N, then deletes the copies. This is what a model with N
// integration points holds in section copies, the allocator's own overhead included.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/LoadedPlugin.h"
#include "bench/ProcessStatus.h"
#include "host/PluginInterfaces.h"

using bench::statusKilobytes;

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 4000000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: clone_bytes N\n");
    return 2;
  }
  bench::LoadedPlugin plugin(PLENARIX_PLUGIN_FILE);
  zdx::Section* section = plugin.makeSection({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002"});
  // The list of copies is in place (its pages touched) before the count starts.
  std::vector<zdx::Section*> copies(static_cast<std::size_t>(count), nullptr);
  const long rssBefore = statusKilobytes("VmRSS");
  const long hwmBefore = statusKilobytes("VmHWM");
  for (long i = 0; i < count; ++i) {
    zdx::Section* copy = section->clone();
    if (copy == nullptr) {
      std::fprintf(stderr, "clone_bytes: copy %ld failed\n", i);
      return 1;
    }
    copies[static_cast<std::size_t>(i)] = copy;
  }
  const long rssAfter = statusKilobytes("VmRSS");
  const long hwmAfter = statusKilobytes("VmHWM");
  std::printf("%ld copies: %.1f bytes each (resident size), %.1f bytes each (high-water mark), %.0f MB in all\n",
              count, 1024.0 * static_cast<double>(rssAfter - rssBefore) / static_cast<double>(count),
              1024.0 * static_cast<double>(hwmAfter - hwmBefore) / static_cast<double>(count),
              static_cast<double>(rssAfter - rssBefore) / 1024.0);
  for (zdx::Section* copy : copies) delete static_cast<TaggedObject*>(copy);
  delete static_cast<TaggedObject*>(section);
  return 0;
}
