// The batch loop of the Python module (python/Batch.h) against bare evaluation through the loaded
// shared object: for N = 10^5 rows, each row set as the trial deformation, the resultant read (and
// for the second pair the tangent too), called by position as a host calls them. The bare loop
// keeps nothing of the answers; the batch copies every value out into the rows it returns, and
// checks each answer's size, as it must.
//
//   Batch_Plenarix/N          evaluateRows, resultants only
//   Batch_Reference/N         the bare loop: setTrialSectionDeformation, getResultant
//   BatchTangents_Plenarix/N  evaluateRows with tangents
//   BatchTangents_Reference/N the bare loop with getSectionTangent as well
//   Batch_Floor/N             the bare loop writing the same output: each resultant copied whole
//   BatchTangents_Floor/N     and each tangent too, as stored (no transposition, no checks)
//
// The floors are what any loop that keeps every answer must cost at least: the batch is held to
// them, in the same run.
//
// Before timing, every row of the batch is checked against single calls bit for bit.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "LoadedPlugin.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "python/Batch.h"

namespace {

constexpr int components = 8;

std::unique_ptr<bench::LoadedPlugin> plugin;
zdx::Section* section = nullptr;

std::vector<double> rowsOf(std::int64_t count) {
  std::mt19937_64 random(20);
  std::uniform_real_distribution<double> strain(-1e-3, 1e-3);
  std::vector<double> rows(static_cast<std::size_t>(count) * components);
  for (double& value : rows) value = strain(random);
  return rows;
}

zdx::python::StridedRows viewOf(const std::vector<double>& rows) {
  zdx::python::StridedRows view;
  view.base = reinterpret_cast<const char*>(rows.data());
  view.rowStride = components * static_cast<std::ptrdiff_t>(sizeof(double));
  view.columnStride = sizeof(double);
  view.rows = static_cast<std::int64_t>(rows.size() / components);
  return view;
}

void batch(benchmark::State& state, bool withTangents) {
  const std::vector<double> rows = rowsOf(state.range(0));
  const auto view = viewOf(rows);
  std::vector<double> resultants(rows.size());
  std::vector<double> tangents(withTangents ? rows.size() * components : 0);
  for (auto _ : state) {
    zdx::python::evaluateRows("evaluate", 7, *section, view, resultants.data(),
                              withTangents ? tangents.data() : nullptr);
    benchmark::DoNotOptimize(resultants.data());
    benchmark::DoNotOptimize(tangents.data());
    benchmark::ClobberMemory();
  }
}

void bare(benchmark::State& state, bool withTangents) {
  const std::vector<double> rows = rowsOf(state.range(0));
  Vector trial(components);
  for (auto _ : state) {
    for (std::size_t at = 0; at < rows.size(); at += components) {
      for (int j = 0; j < components; ++j) trial(j) = rows[at + static_cast<std::size_t>(j)];
      section->setTrialSectionDeformation(trial);
      const Vector& resultant = section->getResultant();
      benchmark::DoNotOptimize(resultant.data[0]);
      if (withTangents) {
        const Matrix& tangent = section->getSectionTangent();
        benchmark::DoNotOptimize(tangent.data[0]);
      }
    }
    benchmark::ClobberMemory();
  }
}

// Values copied whole as stored, two at a time (inlined, of a size known here), for outputs
// larger than the cache around it, as the batch writes large outputs.
template <std::size_t count>
void copyWhole(const double* from, double* to, bool streamed) {
#if defined(__SSE2__)
  if (streamed) {
    for (std::size_t k = 0; k < count; k += 2) _mm_stream_pd(to + k, _mm_loadu_pd(from + k));
  } else {
    for (std::size_t k = 0; k < count; k += 2) _mm_storeu_pd(to + k, _mm_loadu_pd(from + k));
  }
#else
  (void)streamed;
  std::memcpy(to, from, count * sizeof(double));
#endif
}

// The bare loop that also keeps its answers: 8 (and 64) values a row copied out whole, the
// tangents of large batches past the cache.
void floor(benchmark::State& state, bool withTangents) {
  const std::vector<double> rows = rowsOf(state.range(0));
  std::vector<double> resultants(rows.size());
  std::vector<double> tangents(withTangents ? rows.size() * components : 0);
  Vector trial(components);
  constexpr std::size_t block = components * components;
  const bool streamed = tangents.size() > (1u << 19);
  for (auto _ : state) {
    for (std::size_t at = 0, row = 0; at < rows.size(); at += components, ++row) {
      for (int j = 0; j < components; ++j) trial(j) = rows[at + static_cast<std::size_t>(j)];
      section->setTrialSectionDeformation(trial);
      const Vector& resultant = section->getResultant();
      copyWhole<components>(resultant.data, resultants.data() + at, false);
      if (withTangents) {
        const Matrix& tangent = section->getSectionTangent();
        copyWhole<block>(tangent.data, tangents.data() + row * block, streamed);
      }
    }
#if defined(__SSE2__)
    if (streamed) _mm_sfence();
#endif
    benchmark::DoNotOptimize(resultants.data());
    benchmark::DoNotOptimize(tangents.data());
    benchmark::ClobberMemory();
  }
}

void Batch_Plenarix(benchmark::State& state) { batch(state, false); }
void Batch_Reference(benchmark::State& state) { bare(state, false); }
void BatchTangents_Plenarix(benchmark::State& state) { batch(state, true); }
void BatchTangents_Reference(benchmark::State& state) { bare(state, true); }
void Batch_Floor(benchmark::State& state) { floor(state, false); }
void BatchTangents_Floor(benchmark::State& state) { floor(state, true); }

BENCHMARK(Batch_Plenarix)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Batch_Reference)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BatchTangents_Plenarix)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BatchTangents_Reference)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Batch_Floor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BatchTangents_Floor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Every row of a batch against a single evaluation of the same deformation.
bool batchMatchesSingleCalls() {
  const std::vector<double> rows = rowsOf(1000);
  std::vector<double> resultants(rows.size());
  std::vector<double> tangents(rows.size() * components);
  zdx::python::evaluateRows("evaluate", 7, *section, viewOf(rows), resultants.data(), tangents.data());
  Vector trial(components);
  for (std::size_t row = 0; row < rows.size() / components; ++row) {
    for (int j = 0; j < components; ++j) trial(j) = rows[row * components + static_cast<std::size_t>(j)];
    section->setTrialSectionDeformation(trial);
    const Vector& resultant = section->getResultant();
    for (int j = 0; j < components; ++j) {
      if (!sameBits(resultant(j), resultants[row * components + static_cast<std::size_t>(j)])) return false;
    }
    const Matrix& tangent = section->getSectionTangent();
    for (int i = 0; i < components; ++i) {
      for (int j = 0; j < components; ++j) {
        const std::size_t at = (row * components + static_cast<std::size_t>(i)) * components +
                               static_cast<std::size_t>(j);
        if (!sameBits(tangent(i, j), tangents[at])) return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plugin = std::make_unique<bench::LoadedPlugin>(PLENARIX_PLUGIN_FILE);
  section = plugin->makeSection({"7", "30", "12", "0.25", "5", "0.2", "2.4"});
  if (!batchMatchesSingleCalls()) {
    std::fprintf(stderr, "a row of the batch differs from a single evaluation in at least one bit\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete static_cast<TaggedObject*>(section);
  plugin.reset();
  return 0;
}
