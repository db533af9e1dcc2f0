#include "matrix/Storage.h"

#include <cstddef>
#include <limits>

namespace plenarix::storage {
namespace {

// The failure plan of the test seam: `succeeding` more requests are met, then `failing` fail.
constinit int succeeding = 0;
constinit int failing = 0;
constinit long requests = 0;

template <class T>
T* requestBlock(int count) noexcept {
  if (!grant()) return nullptr;
  if (count < 0) return nullptr;
  // A byte count that does not fit the address width is a failed request, never a truncated one.
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(count), sizeof(T), &bytes)) return nullptr;
  return new (std::nothrow) T[static_cast<std::size_t>(count)];
}

}  // namespace

bool grant() noexcept {
  ++requests;
  if (failing == 0) return true;
  if (succeeding > 0) {
    --succeeding;
    return true;
  }
  if (failing > 0) --failing;
  return false;
}

double* requestDoubles(int count) noexcept { return requestBlock<double>(count); }
int* requestInts(int count) noexcept { return requestBlock<int>(count); }
void releaseDoubles(double* block) noexcept { delete[] block; }
void releaseInts(int* block) noexcept { delete[] block; }

void planFailure(int succeedingRequests, int failingRequests) noexcept {
  succeeding = succeedingRequests < 0 ? 0 : succeedingRequests;
  failing = failingRequests;
}

void clearFailurePlan() noexcept {
  succeeding = 0;
  failing = 0;
}

long requestCount() noexcept { return requests; }

}  // namespace plenarix::storage
