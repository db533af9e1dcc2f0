// Section operations through the loaded shared object, called as a host calls them (virtual
// operations of the host's view), each beside its peer:
//   Evaluate    one deformation of unchanged size, the resultant and the tangent, against the
//               reference that evaluates the formulas as written, inline, into plain arrays, and
//               against the factored peer: the same precomputed factors and the same stores as
//               the plug-in, called through function pointers the compiler cannot see through;
//   the three parts of one evaluation, each against the same part of the reference;
//   Describe    against the same writes made straight on the same stream;
//   Clone       (and deleting the copy) against two allocations and a copy of the same data;
//   FetchForces the recorded "forces" response, against reading the resultant and copying it.
// Before anything is timed, the plug-in's results are checked bit for bit against the reference.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "LoadedPlugin.h"
#include "ReferenceSection.h"
#include "host/TextStream.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace {

struct Constants {
  double E1, E2, nu, G, h, rho;
};

constexpr Constants typical{30.0, 12.0, 0.25, 5.0, 0.2, 2.4};
constexpr double typicalStrain[8] = {1.0e-3, -2.5e-4, 3.0e-4, 1.5e-2, -7.0e-3, 2.0e-3, 4.0e-4, -1.0e-4};

std::unique_ptr<bench::LoadedPlugin> plugin;

std::string word(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

zdx::Section* makeSection(const Constants& k, int tag = 7) {
  return plugin->makeSection(
      {std::to_string(tag), word(k.E1), word(k.E2), word(k.nu), word(k.G), word(k.h), word(k.rho)});
}

bench::ReferenceSection referenceOf(const Constants& k) {
  return bench::ReferenceSection{k.E1, k.E2, k.nu, k.G, k.h};
}

// The factored peer's operations, out of line and reached through pointers, as a host reaches the
// plug-in's operations through its table.
[[gnu::noinline]] void factoredSetTrial(bench::FactoredSection& s, const double* e) { s.setTrial(e); }
[[gnu::noinline]] const double* factoredResultant(bench::FactoredSection& s) { return s.getResultant(); }
[[gnu::noinline]] const double* factoredTangent(bench::FactoredSection& s) { return s.getTangent(); }

struct FactoredCalls {
  void (*setTrial)(bench::FactoredSection&, const double*) = factoredSetTrial;
  const double* (*resultant)(bench::FactoredSection&) = factoredResultant;
  const double* (*tangent)(bench::FactoredSection&) = factoredTangent;
};

// The calls, hidden from the optimiser so that each one is an indirect call.
FactoredCalls factoredCalls() {
  FactoredCalls calls;
  benchmark::DoNotOptimize(calls);
  return calls;
}

bench::FactoredSection factoredOf(const Constants& k) {
  return bench::FactoredSection{k.E1, k.E2, k.nu, k.G, k.h};
}

Vector deformationOf(const double* entries) {
  Vector v(8);
  for (int i = 0; i < 8; ++i) v(i) = entries[i];
  return v;
}

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The plug-in's resultant and tangent against the reference, bit for bit, over ordinary and
// degenerate constants and deformations. No product meets two NaNs: which of two NaN operands a
// multiplication passes on is the compiler's choice of operand order, which the source does not
// fix; with at most one NaN operand every operation has one result.
bool resultsMatchReference() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const Constants constants[] = {
      typical,
      {9.0, 18.0, 0.5, 3.0, 1.0, 0.0},
      {30.0, 12.0, 0.0, 5.0, 0.2, 1.0},
      {30.0, 12.0, 1.0, 5.0, 0.2, 1.0},
      {0.0, 12.0, 0.3, 5.0, 0.2, 1.0},
      {-4.0, 3.0, -1.0, -2.0, 0.0, 1.0},
      {30.0, nan, 0.3, inf, 0.2, 1.0},
  };
  const double strains[][8] = {
      {1, 1, 1, 1, 1, 1, 1, 1},
      {typicalStrain[0], typicalStrain[1], typicalStrain[2], typicalStrain[3], typicalStrain[4], typicalStrain[5],
       typicalStrain[6], typicalStrain[7]},
      {-0.0, 0.0, -1.0, inf, -inf, inf, nan, 0.0},
      {-1e300, 1e300, 1e-310, -0.0, -0.0, -0.0, -0.0, -0.0},
  };
  bool same = true;
  for (const Constants& k : constants) {
    zdx::Section* section = makeSection(k);
    bench::ReferenceSection reference = referenceOf(k);
    bench::FactoredSection factored = factoredOf(k);
    for (const auto& strain : strains) {
      const Vector deformation = deformationOf(strain);
      section->setTrialSectionDeformation(deformation);
      reference.setTrial(strain);
      factored.setTrial(strain);
      const Vector& s = section->getResultant();
      const double* sr = reference.getResultant();
      const double* sf = factored.getResultant();
      for (int i = 0; i < 8; ++i) same = same && sameBits(s(i), sr[i]) && sameBits(sf[i], sr[i]);
      const Matrix& K = section->getSectionTangent();
      const double* Kr = reference.getTangent();
      const double* Kf = factored.getTangent();
      for (int i = 0; i < 64; ++i) same = same && sameBits(K.data[i], Kr[i]) && sameBits(Kf[i], Kr[i]);
    }
    delete section;
  }
  return same;
}

// ---- evaluation ----

void Evaluate_Plenarix(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  const Vector deformation = deformationOf(typicalStrain);
  for (auto _ : state) {
    section->setTrialSectionDeformation(deformation);
    const Vector& s = section->getResultant();
    const Matrix& K = section->getSectionTangent();
    benchmark::DoNotOptimize(s.data);
    benchmark::DoNotOptimize(K.data);
    benchmark::ClobberMemory();
  }
  delete section;
}

void Evaluate_Reference(benchmark::State& state) {
  bench::ReferenceSection reference = referenceOf(typical);
  for (auto _ : state) {
    reference.setTrial(typicalStrain);
    const double* s = reference.getResultant();
    const double* K = reference.getTangent();
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(K);
    benchmark::ClobberMemory();
  }
}

void Evaluate_Factored(benchmark::State& state) {
  bench::FactoredSection factored = factoredOf(typical);
  const FactoredCalls calls = factoredCalls();
  for (auto _ : state) {
    calls.setTrial(factored, typicalStrain);
    const double* s = calls.resultant(factored);
    const double* K = calls.tangent(factored);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(K);
    benchmark::ClobberMemory();
  }
}

void SetDeformation_Factored(benchmark::State& state) {
  bench::FactoredSection factored = factoredOf(typical);
  const FactoredCalls calls = factoredCalls();
  for (auto _ : state) {
    calls.setTrial(factored, typicalStrain);
    benchmark::ClobberMemory();
  }
}

void Resultant_Factored(benchmark::State& state) {
  bench::FactoredSection factored = factoredOf(typical);
  const FactoredCalls calls = factoredCalls();
  calls.setTrial(factored, typicalStrain);
  for (auto _ : state) {
    const double* s = calls.resultant(factored);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}

void Tangent_Factored(benchmark::State& state) {
  bench::FactoredSection factored = factoredOf(typical);
  const FactoredCalls calls = factoredCalls();
  for (auto _ : state) {
    const double* K = calls.tangent(factored);
    benchmark::DoNotOptimize(K);
    benchmark::ClobberMemory();
  }
}

void SetDeformation_Plenarix(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  const Vector deformation = deformationOf(typicalStrain);
  for (auto _ : state) {
    section->setTrialSectionDeformation(deformation);
    benchmark::ClobberMemory();
  }
  delete section;
}

void SetDeformation_Reference(benchmark::State& state) {
  bench::ReferenceSection reference = referenceOf(typical);
  for (auto _ : state) {
    reference.setTrial(typicalStrain);
    benchmark::ClobberMemory();
  }
}

void Resultant_Plenarix(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  const Vector deformation = deformationOf(typicalStrain);
  section->setTrialSectionDeformation(deformation);
  for (auto _ : state) {
    const Vector& s = section->getResultant();
    benchmark::DoNotOptimize(s.data);
    benchmark::ClobberMemory();
  }
  delete section;
}

void Resultant_Reference(benchmark::State& state) {
  bench::ReferenceSection reference = referenceOf(typical);
  reference.setTrial(typicalStrain);
  for (auto _ : state) {
    const double* s = reference.getResultant();
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}

void Tangent_Plenarix(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  for (auto _ : state) {
    const Matrix& K = section->getSectionTangent();
    benchmark::DoNotOptimize(K.data);
    benchmark::ClobberMemory();
  }
  delete section;
}

void Tangent_Reference(benchmark::State& state) {
  bench::ReferenceSection reference = referenceOf(typical);
  for (auto _ : state) {
    const double* K = reference.getTangent();
    benchmark::DoNotOptimize(K);
    benchmark::ClobberMemory();
  }
}

// ---- description ----

// A stream buffer that drops what it is given: the cost measured is the formatting, not a
// growing string.
class DiscardingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void Describe_Plenarix(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  DiscardingBuffer buffer;
  std::ostream out(&buffer);
  zdx::TextStream stream(out);
  for (auto _ : state) section->describe(stream, 0);
  delete section;
}

// The same seven chains of writes, made by the caller itself: the stream's own cost.
void Describe_Reference(benchmark::State& state) {
  bench::ReferenceSection reference = referenceOf(typical);
  double rhoH = typical.h * typical.rho;
  DiscardingBuffer buffer;
  std::ostream out(&buffer);
  zdx::TextStream stream(out);
  OutputStream& s = stream;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reference);
    benchmark::DoNotOptimize(rhoH);
    s.write("Plenarix: \n ");
    s.write("  Young's Modulus E1 = ").write(reference.E1).write("\n");
    s.write("  Young's Modulus E2 = ").write(reference.E2).write("\n");
    s.write("  Poisson's Ratio nu = ").write(reference.nu).write("\n");
    s.write("  Shear Modulus = ").write(reference.G).write("\n");
    s.write("  Thickness h = ").write(reference.h).write("\n");
    s.write("  Density rho = ").write(rhoH / reference.h).write("\n");
  }
}

// ---- copy ----

void Clone_Plenarix(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  const Vector deformation = deformationOf(typicalStrain);
  section->setTrialSectionDeformation(deformation);
  for (auto _ : state) {
    zdx::Section* copy = section->clone();
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
  delete section;
}

// What any copy of a section with its own deformation storage must do: one object, one block of
// eight doubles, the constants and the deformation copied, both released.
struct PlainCopy {
  int tag;
  double E1, E2, nu, G, h, rhoH;
  double* strain;
};

void Clone_Reference(benchmark::State& state) {
  PlainCopy source{
      7, typical.E1, typical.E2, typical.nu, typical.G, typical.h, typical.h * typical.rho, new double[8]};
  std::copy_n(typicalStrain, 8, source.strain);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    auto* copy = new PlainCopy(source);
    copy->strain = new double[8];
    std::copy_n(source.strain, 8, copy->strain);
    benchmark::DoNotOptimize(copy);
    benchmark::DoNotOptimize(copy->strain);
    delete[] copy->strain;
    delete copy;
  }
  delete[] source.strain;
}

// ---- recorded forces ----

void FetchForces_Plenarix(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  const Vector deformation = deformationOf(typicalStrain);
  section->setTrialSectionDeformation(deformation);
  bench::DiscardingStream header;
  const char* argv[] = {"forces"};
  Response* made = section->createResponse(argv, 1, header);
  if (made == nullptr) {
    state.SkipWithError("no \"forces\" response");
    delete section;
    return;
  }
  zdx::ResponseView* response = zdx::asResponseView(made);
  for (auto _ : state) {
    const int status = response->fetch();
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
  delete response;
  delete section;
}

// The least a fetch can do: ask the section for its resultant and copy it out.
void FetchForces_Reference(benchmark::State& state) {
  zdx::Section* section = makeSection(typical);
  const Vector deformation = deformationOf(typicalStrain);
  section->setTrialSectionDeformation(deformation);
  double held[8];
  for (auto _ : state) {
    const Vector& s = section->getResultant();
    std::copy_n(s.data, 8, held);
    benchmark::DoNotOptimize(held);
    benchmark::ClobberMemory();
  }
  delete section;
}

BENCHMARK(Evaluate_Plenarix);
BENCHMARK(Evaluate_Reference);
BENCHMARK(Evaluate_Factored);
BENCHMARK(SetDeformation_Plenarix);
BENCHMARK(SetDeformation_Reference);
BENCHMARK(SetDeformation_Factored);
BENCHMARK(Resultant_Plenarix);
BENCHMARK(Resultant_Reference);
BENCHMARK(Resultant_Factored);
BENCHMARK(Tangent_Plenarix);
BENCHMARK(Tangent_Reference);
BENCHMARK(Tangent_Factored);
BENCHMARK(Describe_Plenarix);
BENCHMARK(Describe_Reference);
BENCHMARK(Clone_Plenarix);
BENCHMARK(Clone_Reference);
BENCHMARK(FetchForces_Plenarix);
BENCHMARK(FetchForces_Reference);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plugin = std::make_unique<bench::LoadedPlugin>(PLENARIX_PLUGIN_FILE);
  if (!resultsMatchReference()) {
    std::fprintf(stderr, "the plug-in's results differ from the reference in at least one bit\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plugin.reset();
  return 0;
}
