// Every request for element storage, work areas and the few objects that the library obtains in a
// form that reports failure goes through here, so that one seam can make chosen requests fail.
#pragma once

#include <new>
#include <utility>

namespace plenarix::storage {

// count doubles (or ints), uninitialised; null when the request cannot be met, when count is
// negative, or when count times the element width does not fit a byte count. A count of zero
// yields a valid, empty block (an empty work area). Never throws.
double* requestDoubles(int count) noexcept;
int* requestInts(int count) noexcept;
void releaseDoubles(double* block) noexcept;
void releaseInts(int* block) noexcept;

// Consumes one request from the failure plan: false when this request is to fail.
bool grant() noexcept;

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
// Number of requests made since the process started (met or not).
long requestCount() noexcept;

}  // namespace plenarix::storage
