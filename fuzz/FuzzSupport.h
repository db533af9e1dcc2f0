// Pieces shared by the fuzz target bodies: a reader that turns the fuzzer's bytes into choices, the
// model check that a body raises on a mismatch, and bit-level comparison of doubles.
//
// A body is a plain function of the input bytes. It is run by the libFuzzer entry (fuzz/FuzzEntry.cpp)
// and, over every committed corpus and regression input, by the replay test of the normal test build
// (tests/fuzzreplay/). A crash or a sanitizer report is a finding by itself; a body that sees the
// library disagree with its model throws Mismatch, which the entry turns into a crash and the replay
// into a test failure.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "boundary/services/ErrorStream.h"
#include "host/testing/CapturingStream.h"
#include "matrix/Storage.h"

namespace plenarix::fuzz {

// The library did something its model does not allow.
class Mismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws Mismatch naming the place and the expectation, with `detail` computed only on failure.
#define FUZZ_CHECK(condition, detail)                                                           \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      throw ::plenarix::fuzz::Mismatch(std::string(__FILE__) + ":" + std::to_string(__LINE__) + \
                                       ": " #condition ": " + std::string(detail));             \
    }                                                                                           \
  } while (false)

// For the length of a body: the library's messages go to `errors`, and afterwards, however the
// body ends, the error stream is unbound and no storage failure stays planned.
class CapturedLibrary {
 public:
  CapturedLibrary() { bindErrorStream(&errors); }
  ~CapturedLibrary() {
    storage::clearFailurePlan();
    bindErrorStream(nullptr);
  }
  CapturedLibrary(const CapturedLibrary&) = delete;
  CapturedLibrary& operator=(const CapturedLibrary&) = delete;

  zdx::CapturingStream errors;
};

inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Same bits: the sign of a zero and the payload of a NaN count.
inline bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

// Same bits, except that any NaN matches any NaN. Used for results of arithmetic: when two NaN
// operands meet, which one survives is the processor's choice of operand register, which the
// compiler may swap for a commutative operation; every other result is fixed bit for bit.
inline bool sameValue(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return sameBits(a, b);
}

std::string describeDouble(double value);

// Turns the fuzzer's bytes into choices. Reading past the end yields zeros, so every input is a
// complete run.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : next(data), left(size) {}

  bool empty() const { return left == 0; }
  std::size_t remaining() const { return left; }

  std::uint8_t byte() {
    if (left == 0) return 0;
    --left;
    return *next++;
  }

  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
    return value;
  }

  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | byte();
    return value;
  }

  // An int in [low, high], both included (high - low below 2^32).
  int intIn(int low, int high) {
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    const std::uint64_t pick = span <= 256 ? byte() : u32();
    return static_cast<int>(low + static_cast<std::int64_t>(pick % span));
  }

  bool flag() { return (byte() & 1) != 0; }

  // A double that is often a value with a special role (signed zeros, ±1, ±infinity, NaN, the
  // limits of the range, subnormals) and otherwise any bit pattern at all.
  double number() {
    static constexpr double palette[] = {0.0,
                                         -0.0,
                                         1.0,
                                         -1.0,
                                         2.0,
                                         0.5,
                                         -0.5,
                                         3.0,
                                         12.0,
                                         0.25,
                                         0.8333333333333334,
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::lowest(),
                                         std::numeric_limits<double>::min(),
                                         std::numeric_limits<double>::denorm_min(),
                                         -std::numeric_limits<double>::denorm_min(),
                                         1e308,
                                         1e-308,
                                         2147483647.0,
                                         -2147483648.0,
                                         2147483648.0,
                                         -2147483649.0,
                                         12.9,
                                         -12.9};
    constexpr std::uint8_t paletteSize = sizeof palette / sizeof palette[0];
    const std::uint8_t choice = byte();
    if (choice < paletteSize) return palette[choice];
    if (choice < 200) return static_cast<double>(static_cast<std::int8_t>(byte()));
    return std::bit_cast<double>(u64());
  }

  // Up to `maxLength` bytes, as they are (zeros included).
  std::string bytes(std::size_t maxLength) {
    const std::size_t length = byte() % (maxLength + 1);
    std::string out;
    for (std::size_t i = 0; i < length && left > 0; ++i) out.push_back(static_cast<char>(byte()));
    return out;
  }

  // Everything not read yet, as text.
  std::string_view rest() const { return {reinterpret_cast<const char*>(next), left}; }

 private:
  const std::uint8_t* next;
  std::size_t left;
};

}  // namespace plenarix::fuzz
