// The libFuzzer entry of one fuzz target; the body is chosen when the program is built.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#ifndef PLENARIX_FUZZ_TARGET
#error "PLENARIX_FUZZ_TARGET names the body this program runs"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    plenarix::fuzz::PLENARIX_FUZZ_TARGET(data, size);
  } catch (const plenarix::fuzz::Mismatch& mismatch) {
    // A disagreement with the model is a finding like a crash: libFuzzer keeps the input.
    std::fprintf(stderr, "==fuzz model mismatch== %s\n", mismatch.what());
    std::abort();
  }
  return 0;
}
