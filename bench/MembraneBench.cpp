// The section's cost inside a model: every element stiffness of a 100 x 100 quadrilateral mesh
// (40 000 integration points), and the whole assembly into a PETSc matrix, once with each point's
// tangent from its section copy through the loaded plug-in, once with the same membrane stiffness
// computed inline. Both give the same stiffness bit for bit; that is checked before timing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "bench/LoadedPlugin.h"
#include "host/membrane/Element.h"
#include "host/membrane/Mesh.h"
#include "host/membrane/Model.h"
#include "host/membrane/System.h"

namespace {

using zdx::membrane::InlineMaterial;
using zdx::membrane::Model;

const InlineMaterial material{181e9, 10.3e9, 0.28, 7.17e9, 0.002};

struct Fixture {
  Fixture() : plugin(PLENARIX_PLUGIN_FILE) {
    section = plugin.makeSection({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002"});
    const auto lookup = [this](int tag) { return tag == 1 ? section : nullptr; };
    model.addMesh(zdx::membrane::structuredMesh("p", 1, {0, 0, 10, 0, 10, 10, 0, 10}, 100, 100, false, 1, 1),
                  lookup);
    model.impose(model.boundaryNodeTags("p.left"), 0, 0.0);
    model.impose(model.boundaryNodeTags("p.left"), 1, 0.0);
  }
  ~Fixture() {
    model.clear();
    delete static_cast<TaggedObject*>(section);
  }
  bench::LoadedPlugin plugin;
  zdx::Section* section = nullptr;
  Model model;
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void elementStiffnesses(benchmark::State& state, const InlineMaterial* inlineMaterial) {
  Model& model = fixture().model;
  for (auto _ : state) {
    std::array<double, 64> sum{};
    model.elementStiffnesses(sum.data(), inlineMaterial);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(model.elementCount()));
}

void assembly(benchmark::State& state, const InlineMaterial* inlineMaterial) {
  Model& model = fixture().model;
  for (auto _ : state) {
    Model::System system;
    model.numberUnknowns(system);
    model.assemble(system, inlineMaterial);
    benchmark::DoNotOptimize(system.stiffness);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(model.elementCount()));
}

void BM_ElementStiffness_Section(benchmark::State& state) { elementStiffnesses(state, nullptr); }
void BM_ElementStiffness_Inline(benchmark::State& state) { elementStiffnesses(state, &material); }
void BM_Assembly_Section(benchmark::State& state) { assembly(state, nullptr); }
void BM_Assembly_Inline(benchmark::State& state) { assembly(state, &material); }
BENCHMARK(BM_ElementStiffness_Section)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementStiffness_Inline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assembly_Section)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assembly_Inline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zdx::membrane::initializePetsc({});
  {
    std::array<double, 64> viaSection{};
    std::array<double, 64> computed{};
    fixture().model.elementStiffnesses(viaSection.data(), nullptr);
    fixture().model.elementStiffnesses(computed.data(), &material);
    if (std::memcmp(viaSection.data(), computed.data(), sizeof viaSection) != 0) {
      std::fprintf(stderr, "the inline stiffness differs from the section's\n");
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture().model.clear();
  zdx::membrane::finalizePetsc();
  return 0;
}
