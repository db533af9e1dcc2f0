// Time and peak memory of each phase of one membrane solve: a square of n x n quadrilaterals
// (clamped on one side, pulled and sheared on the other), meshed by the built-in structured mesh,
// numbered, assembled, solved and recovered through the loaded plug-in's sections, and written
// as .vtu. Prints one table row.
//
//   membrane_scale ELEMENTS direct|multigrid [FOLDER]
//
// The peak memory of a phase is the process's peak resident size during that phase alone (the
// kernel's high-water mark is reset before each phase).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/LoadedPlugin.h"
#include "bench/ProcessStatus.h"
#include "host/membrane/Mesh.h"
#include "host/membrane/Model.h"
#include "host/membrane/Output.h"
#include "host/membrane/System.h"

namespace {

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMegabytes() { return static_cast<double>(bench::statusKilobytes("VmHWM")) / 1024.0; }

struct Phase {
  const char* name;
  double seconds;
  double megabytes;
};

template <typename Work>
Phase measure(const char* name, Work work) {
  resetPeak();
  const auto began = std::chrono::steady_clock::now();
  work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return {name, seconds, peakMegabytes()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: membrane_scale ELEMENTS direct|multigrid [FOLDER]\n");
    return 2;
  }
  const long wanted = std::atol(argv[1]);
  const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(wanted))));
  zdx::membrane::SolveSettings settings;
  settings.method = std::string(argv[2]) == "multigrid" ? zdx::membrane::SolveSettings::Method::multigrid
                                                        : zdx::membrane::SolveSettings::Method::direct;
  const std::string folder = argc > 3 ? argv[3] : ".";
  zdx::membrane::initializePetsc({});
  int status = 0;
  {
    bench::LoadedPlugin plugin(PLENARIX_PLUGIN_FILE);
    zdx::Section* section = plugin.makeSection({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002"});
    {
      zdx::membrane::Model model;
      zdx::membrane::Model::System system;
      const auto lookup = [section](int tag) { return tag == 1 ? section : nullptr; };
      Phase phases[6];
      try {
        phases[0] = measure("mesh", [&] {
          model.addMesh(zdx::membrane::structuredMesh("p", 1, {0, 0, 1, 0, 1, 1, 0, 1}, n, n, false, 1, 1),
                        lookup);
          model.impose(model.boundaryNodeTags("p.left"), 0, 0.0);
          model.impose(model.boundaryNodeTags("p.left"), 1, 0.0);
          model.addTraction("p.right", 1000, 100);
        });
        phases[1] = measure("numbering", [&] { model.numberUnknowns(system); });
        phases[2] = measure("assembly", [&] { model.assemble(system); });
        phases[3] = measure("solve", [&] { model.solveSystem(system, settings); });
        phases[4] = measure("recovery", [&] { model.recover(system); });
        phases[5] = measure("output", [&] { zdx::membrane::writeVtu(model, folder + "/membrane_scale.vtu"); });
        double total = 0;
        double peak = 0;
        for (const Phase& phase : phases) {
          total += phase.seconds;
          peak = std::max(peak, phase.megabytes);
        }
        std::printf("| %ld | %zu | %s |", static_cast<long>(n) * n, model.unknownCount(),
                    model.figures().solver.c_str());
        for (const Phase& phase : phases) std::printf(" %.3g s, %.0f MB |", phase.seconds, phase.megabytes);
        std::printf(" %.3g s, %.0f MB | %d |\n", total, peak, model.figures().iterations);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "membrane_scale: %s\n", failure.what());
        status = 1;
      }
    }
    delete static_cast<TaggedObject*>(section);
  }
  zdx::membrane::finalizePetsc();
  return status;
}
