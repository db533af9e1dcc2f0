// The section's cost inside a model: every element stiffness of a 100 x 100 quadrilateral mesh
// (40 000 integration points), and the whole assembly into a PETSc matrix, once with each point's
// tangent from its section copy through the loaded plug-in, once with the same membrane stiffness
// computed inline. Both give the same stiffness bit for bit; that is checked before timing.
//
// The element loops and the assembly are this program's own, over the model's nodes and elements,
// so that both ways run the same loop and differ only in where the tangent comes from; the
// model's own assembly is timed beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/LoadedPlugin.h"
#include "host/membrane/Element.h"
#include "host/membrane/Mesh.h"
#include "host/membrane/Model.h"
#include "host/membrane/System.h"

namespace {

using zdx::membrane::checkPetsc;
using zdx::membrane::ElementWork;
using zdx::membrane::Model;
using zdx::membrane::nodesOf;
using zdx::membrane::pointsOf;
using zdx::membrane::Rotation;
using zdx::membrane::Shape;

// The plane-stress membrane stiffness of an orthotropic section, computed as the plug-in's
// section computes it (nu is the major Poisson's ratio), row by row.
struct InlineMaterial {
  double E1, E2, nu, G, h;
  std::array<double, 9> membrane() const {
    const double r = E2 / E1;
    const double c = nu * r;
    const double M = (E1 / (1 - c * nu)) * h;
    const double coupling = (nu * r) * M;
    return {M, coupling, 0, coupling, M * r, 0, 0, 0, G * h};
  }
};

const InlineMaterial material{181e9, 10.3e9, 0.28, 7.17e9, 0.002};

struct Fixture {
  Fixture() : plugin(PLENARIX_PLUGIN_FILE) {
    section = plugin.makeSection({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002"});
    const auto lookup = [this](int tag) { return tag == 1 ? section : nullptr; };
    model.addMesh(zdx::membrane::structuredMesh("p", 1, {0, 0, 10, 0, 10, 10, 0, 10}, 100, 100, false, 1, 1),
                  lookup);
    model.impose(model.boundaryNodeTags("p.left"), 0, 0.0);
    model.impose(model.boundaryNodeTags("p.left"), 1, 0.0);
    // One section copy per integration point, in the model's order of points.
    copies.resize(model.integrationPointCount());
    for (auto& copy : copies) copy = section->clone();
  }
  ~Fixture() {
    model.clear();
    for (auto* copy : copies) delete static_cast<TaggedObject*>(copy);
    delete static_cast<TaggedObject*>(section);
  }
  bench::LoadedPlugin plugin;
  zdx::Section* section = nullptr;
  Model model;
  std::vector<zdx::Section*> copies;
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

// An element stiffness (row by row, 2n x 2n) through the element's section copies, at zero
// displacements.
class ThroughSections {
 public:
  void operator()(const Model::ElementData& element, const std::array<double, 4>& x,
                  const std::array<double, 4>& y, double* stiffness) {
    work.evaluate(element.shape, x, y, fixture().copies.data() + element.firstPoint, zero.data(), stiffness,
                  nullptr, nullptr, Rotation::of(element.angle));
  }

 private:
  ElementWork work;
  std::array<double, 8> zero{};
};

// The same element stiffness with the inline membrane stiffness and no section call: the work
// of the element evaluation at each point (its strains in the material axes, the tangent turned
// to the global axes) in its order, so that only the section's share differs and the result is
// the same bit for bit. Not inlined into the element loop, as the element evaluation is not.
class Inline {
 public:
  [[gnu::noinline]] void operator()(const Model::ElementData& element, const std::array<double, 4>& x,
                                    const std::array<double, 4>& y, double* stiffness) {
    const auto n = static_cast<std::size_t>(nodesOf(element.shape));
    const std::size_t size = 2 * n;
    std::fill(stiffness, stiffness + size * size, 0.0);
    // Computed per element from the material's constants, as a section computes its tangent.
    benchmark::DoNotOptimize(constants);
    const std::array<double, 9> membrane = constants.membrane();
    const Rotation rotation = Rotation::of(element.angle);
    const auto count = static_cast<std::size_t>(pointsOf(element.shape));
    for (std::size_t p = 0; p < count; ++p) {
      const auto g = zdx::membrane::pointGeometry(element.shape, x, y, static_cast<int>(p));
      double e11 = 0, e22 = 0, g12 = 0;
      for (std::size_t a = 0; a < n; ++a) {
        const double u = zero[2 * a];
        const double v = zero[2 * a + 1];
        e11 += g.dx[a] * u;
        e22 += g.dy[a] * v;
        g12 += g.dy[a] * u + g.dx[a] * v;
      }
      const double global[3] = {e11, e22, g12};
      rotation.toMaterial(global, local);
      benchmark::DoNotOptimize(local);
      const std::array<double, 9> D = rotation.tangentToGlobal(membrane);
      std::array<double, 24> DB{};
      for (std::size_t a = 0; a < n; ++a) {
        const double bx = g.dx[a];
        const double by = g.dy[a];
        for (std::size_t i = 0; i < 3; ++i) {
          DB[i * 8 + 2 * a] = D[3 * i] * bx + D[3 * i + 2] * by;
          DB[i * 8 + 2 * a + 1] = D[3 * i + 1] * by + D[3 * i + 2] * bx;
        }
      }
      for (std::size_t a = 0; a < n; ++a) {
        const double bx = g.dx[a] * g.weight;
        const double by = g.dy[a] * g.weight;
        double* rowU = stiffness + (2 * a) * size;
        double* rowV = stiffness + (2 * a + 1) * size;
        for (std::size_t j = 0; j < size; ++j) {
          rowU[j] += bx * DB[j] + by * DB[16 + j];
          rowV[j] += by * DB[8 + j] + bx * DB[16 + j];
        }
      }
    }
  }

 private:
  InlineMaterial constants = material;  // read afresh each time, not folded into constants
  std::array<double, 8> zero{};
  double local[3] = {};  // the strains a section would have been handed
};

// Calls `each(element, x, y)` for every element with its corner coordinates.
template <class Each>
void forEachElement(const Model& model, Each&& each) {
  const auto& nodes = model.nodeData();
  for (const auto& element : model.elementData()) {
    std::array<double, 4> x{};
    std::array<double, 4> y{};
    for (std::size_t a = 0; a < static_cast<std::size_t>(nodesOf(element.shape)); ++a) {
      const auto& node = nodes[static_cast<std::size_t>(element.nodes[a])];
      x[a] = node.x;
      y[a] = node.y;
    }
    each(element, x, y);
  }
}

// Every element stiffness, summed entry by entry into `sum`.
template <class Stiffness>
void elementStiffnesses(const Model& model, Stiffness& stiffness, std::array<double, 64>& sum) {
  std::array<double, 64> ke{};
  forEachElement(model, [&](const Model::ElementData& element, const auto& x, const auto& y) {
    stiffness(element, x, y, ke.data());
    for (std::size_t i = 0; i < 64; ++i) sum[i] += ke[i];
  });
}

// The steps of the model's assembly: numbering and preallocation, every element stiffness added
// with global indices, the final assembly, and the imposed displacements' rows and columns.
template <class Stiffness>
void assemble(Model& model, Stiffness& stiffness, Model::System& system) {
  model.numberUnknowns(system);
  const auto& layout = model.distribution();
  const auto count = static_cast<PetscInt>(model.unknownCount());
  checkPetsc(MatCreate(PETSC_COMM_WORLD, &system.stiffness), "creating the stiffness matrix");
  checkPetsc(MatSetSizes(system.stiffness, count, count, count, count), "sizing the stiffness matrix");
  checkPetsc(MatSetType(system.stiffness, MATAIJ), "choosing the matrix type");
  checkPetsc(MatSetBlockSize(system.stiffness, 2), "setting the block size");
  checkPetsc(MatSeqAIJSetPreallocation(system.stiffness, 0, system.rowNonzeros.data()),
             "preallocating the stiffness matrix");
  checkPetsc(MatSetOption(system.stiffness, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_TRUE),
             "setting a matrix option");
  std::array<double, 64> ke{};
  std::array<PetscInt, 8> rows{};
  forEachElement(model, [&](const Model::ElementData& element, const auto& x, const auto& y) {
    const int n = nodesOf(element.shape);
    for (std::size_t a = 0; a < static_cast<std::size_t>(n); ++a) {
      const auto number = layout.number[static_cast<std::size_t>(element.nodes[a])];
      rows[2 * a] = static_cast<PetscInt>(2 * number);
      rows[2 * a + 1] = static_cast<PetscInt>(2 * number + 1);
    }
    stiffness(element, x, y, ke.data());
    checkPetsc(MatSetValues(system.stiffness, 2 * n, rows.data(), 2 * n, rows.data(), ke.data(), ADD_VALUES),
               "adding an element stiffness");
  });
  checkPetsc(MatAssemblyBegin(system.stiffness, MAT_FINAL_ASSEMBLY), "assembling the stiffness matrix");
  checkPetsc(MatAssemblyEnd(system.stiffness, MAT_FINAL_ASSEMBLY), "assembling the stiffness matrix");
  checkPetsc(MatCreateVecs(system.stiffness, &system.solution, &system.load), "creating the vectors");
  checkPetsc(VecSet(system.solution, 0.0), "clearing the solution");
  checkPetsc(VecSet(system.load, 0.0), "clearing the loads");
  checkPetsc(MatZeroRowsColumns(system.stiffness, static_cast<PetscInt>(system.imposedRows.size()),
                                system.imposedRows.data(), 1.0, system.solution, system.load),
             "imposing the displacements");
}

template <class Stiffness>
void elementStiffnessesBench(benchmark::State& state) {
  const Model& model = fixture().model;
  Stiffness stiffness;
  for (auto _ : state) {
    std::array<double, 64> sum{};
    elementStiffnesses(model, stiffness, sum);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(model.elementCount()));
}

template <class Stiffness>
void assemblyBench(benchmark::State& state) {
  Model& model = fixture().model;
  Stiffness stiffness;
  for (auto _ : state) {
    Model::System system;
    assemble(model, stiffness, system);
    benchmark::DoNotOptimize(system.stiffness);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(model.elementCount()));
}

// The model's own assembly, as a solve runs it (through its section copies).
void BM_Assembly_Model(benchmark::State& state) {
  Model& model = fixture().model;
  for (auto _ : state) {
    Model::System system;
    model.numberUnknowns(system);
    model.assemble(system);
    benchmark::DoNotOptimize(system.stiffness);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(model.elementCount()));
}

void BM_ElementStiffness_Section(benchmark::State& state) { elementStiffnessesBench<ThroughSections>(state); }
void BM_ElementStiffness_Inline(benchmark::State& state) { elementStiffnessesBench<Inline>(state); }
void BM_Assembly_Section(benchmark::State& state) { assemblyBench<ThroughSections>(state); }
void BM_Assembly_Inline(benchmark::State& state) { assemblyBench<Inline>(state); }
BENCHMARK(BM_ElementStiffness_Section)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementStiffness_Inline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assembly_Section)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assembly_Inline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assembly_Model)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zdx::membrane::initializePetsc({});
  {
    std::array<double, 64> viaSection{};
    std::array<double, 64> computed{};
    ThroughSections throughSections;
    Inline inlineStiffness;
    elementStiffnesses(fixture().model, throughSections, viaSection);
    elementStiffnesses(fixture().model, inlineStiffness, computed);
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
