// The history engine's steps through the loaded shared object, against one bare evaluation (the
// deformation set, the resultant and the tangent read through the operation table):
//   HistoryBare/1            one bare evaluation;
//   HistoryDeformation/N     a history of N deformation-controlled steps (the three membrane
//                            strains imposed), rows handed to a sink that keeps nothing;
//   HistoryDeformationTable/N  the same, rows kept in a result table as `history run` keeps them;
//   HistoryMixed/N           N steps with N11, N22 and N12 imposed, every membrane strain solved for
//                            (one Newton correction per step: two resultants and one tangent);
//   HistoryFile/N            N steps with the table kept and written to a file, as
//                            `history run ... -output FILE` does.
// Times of the history benchmarks are per history; tools/bench divides by N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "LoadedPlugin.h"
#include "host/history/History.h"
#include "host/history/ResultTable.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace {

namespace hist = zdx::history;

std::unique_ptr<bench::LoadedPlugin> plugin;

struct SectionDeleter {
  void operator()(zdx::Section* section) const { delete static_cast<TaggedObject*>(section); }
};
using SectionPointer = std::unique_ptr<zdx::Section, SectionDeleter>;

SectionPointer graphiteEpoxy() {
  return SectionPointer(plugin->makeSection({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002"}));
}

class Discard : public hist::RowSink {
 public:
  void row(std::int64_t, const double* values) override { benchmark::DoNotOptimize(values[9]); }
};

hist::HistoryPlan deformationHistory(std::int64_t steps) {
  hist::HistoryPlan plan(hist::StepTimes(0.0, {{1.0, steps}}));
  plan.impose(0, hist::Control::deformation, hist::TimeFunction::fromList({0, 0, 1, 0.01}, "eps11"));
  plan.impose(1, hist::Control::deformation, hist::TimeFunction::fromList({0, 0, 1, -0.003}, "eps22"));
  plan.impose(2, hist::Control::deformation, hist::TimeFunction::fromList({0, 0, 1, 0.002}, "gamma12"));
  return plan;
}

hist::HistoryPlan mixedHistory(std::int64_t steps) {
  hist::HistoryPlan plan(hist::StepTimes(0.0, {{1.0, steps}}));
  plan.impose(0, hist::Control::resultant, hist::TimeFunction::fromList({0, 0, 1, 1e5}, "N11"));
  plan.impose(1, hist::Control::resultant, hist::TimeFunction::fromList({0, 0, 1, 5e4}, "N22"));
  plan.impose(2, hist::Control::resultant, hist::TimeFunction::fromList({0, 0, 1, -2e4}, "N12"));
  return plan;
}

void HistoryBare(benchmark::State& state) {
  SectionPointer section = graphiteEpoxy();
  Vector deformation(8);
  deformation(0) = 1e-3;
  deformation(1) = -3e-4;
  deformation(2) = 2e-4;
  for (auto _ : state) {
    section->setTrialSectionDeformation(deformation);
    const Vector& s = section->getResultant();
    benchmark::DoNotOptimize(s.data[0]);
    const Matrix& K = section->getSectionTangent();
    benchmark::DoNotOptimize(K.data[0]);
    benchmark::ClobberMemory();
  }
}

void runHistory(benchmark::State& state, const hist::HistoryPlan& plan, bool keep) {
  SectionPointer section = graphiteEpoxy();
  for (auto _ : state) {
    if (keep) {
      hist::ResultTable table;
      table.reserveRows(static_cast<std::size_t>(plan.times().stepCount()) + 1);
      hist::run(*section, plan, table);
      benchmark::DoNotOptimize(table.rowAt(0));
    } else {
      Discard sink;
      hist::run(*section, plan, sink);
    }
  }
}

void HistoryDeformation(benchmark::State& state) { runHistory(state, deformationHistory(state.range(0)), false); }
void HistoryDeformationTable(benchmark::State& state) {
  runHistory(state, deformationHistory(state.range(0)), true);
}

void HistoryMixed(benchmark::State& state) {
  const hist::HistoryPlan plan = mixedHistory(state.range(0));
  {
    // Each step is one correction: the measured work is two resultants and one tangent a step.
    SectionPointer section = graphiteEpoxy();
    Discard sink;
    const hist::RunSummary summary = hist::run(*section, plan, sink);
    if (summary.mostIterations != 1 || summary.iterations != state.range(0)) {
      state.SkipWithError("the mixed history does not take one correction a step");
      return;
    }
  }
  runHistory(state, plan, false);
}

void HistoryFile(benchmark::State& state) {
  const hist::HistoryPlan plan = deformationHistory(state.range(0));
  SectionPointer section = graphiteEpoxy();
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zdx-history-bench-" + std::to_string(::getpid()) + ".res"))
                               .string();
  for (auto _ : state) {
    hist::ResultTable table;
    table.reserveRows(static_cast<std::size_t>(plan.times().stepCount()) + 1);
    hist::TableFile file(path, table.columns(), hist::TableFormat::text);
    hist::SinkList sinks;
    sinks.add(table);
    sinks.add(file);
    hist::run(*section, plan, sinks);
    file.finish();
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

BENCHMARK(HistoryBare)->Arg(1);
BENCHMARK(HistoryDeformation)->Arg(100000);
BENCHMARK(HistoryDeformationTable)->Arg(100000);
BENCHMARK(HistoryMixed)->Arg(100000);
BENCHMARK(HistoryFile)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  plugin = std::make_unique<bench::LoadedPlugin>(PLENARIX_PLUGIN_FILE);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plugin.reset();
  return 0;
}
