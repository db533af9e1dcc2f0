// Every request for element storage, work areas and the few objects that the library obtains in a
// form that reports failure goes through here, so that one seam can make chosen requests fail.
//
// The common path (no failure planned, no count asked for) is inline: one test and the allocation
// itself, so that a short vector's copy costs about what the allocation costs. Everything the test
// seam needs (a failure plan, a count of requests) stays out of line, and costs that one test when
// unused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "matrix/PairKernels.h"

namespace plenarix::storage {

namespace detail {
// Not zero while the test seam watches the requests: a failure is planned or they are counted.
// Defined in Storage.cpp; read and written only through the functions below.
extern int watched;
// grant() while the requests are watched.
bool grantWatched() noexcept;

template <class T>
T* requestBlock(int count) noexcept;
}  // namespace detail

// Consumes one request from the failure plan: false when this request is to fail.
inline bool grant() noexcept {
  if (detail::watched == 0) [[likely]]
    return true;
  return detail::grantWatched();
}

// count doubles (or ints), uninitialised; null when the request cannot be met, when count is
// negative, or when count times the element width does not fit a byte count. A count of zero
// yields a valid, empty block (an empty work area). Never throws.
inline double* requestDoubles(int count) noexcept { return detail::requestBlock<double>(count); }
inline int* requestInts(int count) noexcept { return detail::requestBlock<int>(count); }
inline void releaseDoubles(double* block) noexcept { delete[] block; }
inline void releaseInts(int* block) noexcept { delete[] block; }

// count doubles from `from` to `to`, bit for bit (NaN payloads and the signs of zeros kept), with
// the result of one block move: the blocks may overlap or be the same. count <= 0 copies nothing.
// Short blocks are moved inline, so that copying a section's eight values costs no call.
inline void copyDoubles(double* to, const double* from, int count) noexcept {
  using kernels::loadPair;
  using kernels::Pair;
  using kernels::storePair;
  if (count <= 0) return;
  if (count <= 8) {
    // Two pairs from each end (one when count <= 4), overlapping in the middle; all are read
    // before any is written.
    if (count == 1) {
      std::memcpy(to, from, sizeof(double));
    } else if (count <= 4) {
      const Pair head = loadPair(from);
      const Pair tail = loadPair(from + count - 2);
      storePair(to, head);
      storePair(to + count - 2, tail);
    } else {
      const Pair head0 = loadPair(from);
      const Pair head1 = loadPair(from + 2);
      const Pair tail0 = loadPair(from + count - 4);
      const Pair tail1 = loadPair(from + count - 2);
      storePair(to, head0);
      storePair(to + 2, head1);
      storePair(to + count - 4, tail0);
      storePair(to + count - 2, tail1);
    }
    return;
  }
  // Longer blocks go to memmove, whose wide moves beat any loop of pairs from the first cache
  // line on. It costs what memcpy costs: in the GNU C library both names resolve to one routine,
  // which tests the direction itself only where it must, so a test of our own for overlap (to
  // call memcpy when there is none) only added its compares to every copy.
  std::memmove(to, from, static_cast<std::size_t>(count) * sizeof(double));
}

// A new T, or null when the request fails; the constructor's own exceptions pass through.
template <class T, class... Args>
T* requestObject(Args&&... args) {
  if (!grant()) return nullptr;
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

// Test seam: the next `succeeding` requests are met, then `failing` requests fail, then requests
// are met again. A negative `failing` makes every later request fail until clearFailurePlan.
void planFailure(int succeeding, int failing = 1) noexcept;
void clearFailurePlan() noexcept;

// Test seam: while `on`, every request (met or not) is counted, and requestCount() is the number
// counted so far (it starts at 0 and keeps its value while counting is off). Off unless asked for:
// the plug-in itself never counts.
void countRequests(bool on) noexcept;
long requestCount() noexcept;

template <class T>
T* detail::requestBlock(int count) noexcept {
  if (!grant()) return nullptr;
  if (count < 0) return nullptr;
  // A byte count that does not fit the address width is a failed request, never a truncated one.
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(count), sizeof(T), &bytes)) return nullptr;
  // The array form of operator new, as the host allocates the storage of these types, so that a
  // block can be released by either side. Asked directly rather than through its non-throwing
  // form, which only wraps the same call in the same catch: one call fewer on every request.
  try {
    return static_cast<T*>(::operator new[](bytes));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace plenarix::storage
