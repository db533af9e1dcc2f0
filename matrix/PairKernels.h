// Pieces shared by the arithmetic kernels: two adjacent doubles handled as one Pair, the factor
// tests, and how an accumulation starts each target element.
//
// Each lane of a Pair operation is the same IEEE operation as the scalar one, so working in pairs
// changes the speed and nothing else. Internal to the library.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace plenarix::kernels {

using Pair = double __attribute__((vector_size(16)));
using PairBits = std::uint64_t __attribute__((vector_size(16)));

inline Pair loadPair(const double* from) {
  Pair value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

inline void storePair(double* to, Pair value) { std::memcpy(to, &value, sizeof value); }

inline constexpr std::uint64_t signBit = std::uint64_t{1} << 63;

// -x as a flip of the sign bit alone: +0.0 becomes -0.0 and a NaN keeps its payload with the other
// sign. Written on the bits, so that a compiler cannot merge it into a following multiplication
// (-(x)·0.0 as x·-0.0, which would keep a NaN's sign).
inline double flipSign(double x) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ signBit); }
inline Pair flipSign(Pair x) {
  return std::bit_cast<Pair>(std::bit_cast<PairBits>(x) ^ PairBits{signBit, signBit});
}

// The factor cases, tested on the bits: 1.0 and -1.0 have one pattern each and 0.0 two (the sign
// of a zero does not count), so each test is one integer comparison and means exactly x == 1.0,
// x == -1.0 or x == 0.0; a NaN matches none of them.
inline bool isOne(double x) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(1.0); }
inline bool isMinusOne(double x) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(-1.0); }
inline bool isZero(double x) { return (std::bit_cast<std::uint64_t>(x) << 1) == 0; }

// How an accumulation starts each target element: the scaling of the target by thisFactor,
// applied to the element just before its first term and so with the same result as a separate
// pass (keep: 1; zero: 0, the old element is not read; scale: any other value).
enum class Start { keep, zero, scale };

inline Start startFor(double thisFactor) {
  if (isOne(thisFactor)) return Start::keep;
  if (isZero(thisFactor)) return Start::zero;
  return Start::scale;
}

template <Start start>
Pair startPair(const double* element, double thisFactor) {
  if constexpr (start == Start::zero) {
    return Pair{0.0, 0.0};
  } else if constexpr (start == Start::scale) {
    return loadPair(element) * thisFactor;
  } else {
    return loadPair(element);
  }
}

template <Start start>
double startValue(const double* element, double thisFactor) {
  if constexpr (start == Start::zero) {
    return 0.0;
  } else if constexpr (start == Start::scale) {
    return *element * thisFactor;
  } else {
    return *element;
  }
}

// target[i] = op(target[i], other[i]) for i ascending. Every element of a step is read before
// any is written, so other may be the target itself. Eight elements a step keep the loop's own
// work small beside the element work. Inline, so that a section's eight values cost no call.
template <class Op>
[[gnu::always_inline]] inline void updateEach(int n, double* target, const double* other, Op op) {
  int i = 0;
  for (; n - i >= 8; i += 8) {
    const Pair p0 = op(loadPair(target + i), loadPair(other + i));
    const Pair p1 = op(loadPair(target + i + 2), loadPair(other + i + 2));
    const Pair p2 = op(loadPair(target + i + 4), loadPair(other + i + 4));
    const Pair p3 = op(loadPair(target + i + 6), loadPair(other + i + 6));
    storePair(target + i, p0);
    storePair(target + i + 2, p1);
    storePair(target + i + 4, p2);
    storePair(target + i + 6, p3);
  }
  for (; n - i >= 2; i += 2) storePair(target + i, op(loadPair(target + i), loadPair(other + i)));
  if (i < n) target[i] = op(target[i], other[i]);
}

}  // namespace plenarix::kernels
