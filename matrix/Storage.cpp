#include "matrix/Storage.h"

namespace plenarix::storage {
namespace {

// The failure plan of the test seam: `succeeding` more requests are met before the `failing`
// ones fail (none when 0, every one when negative).
constinit int succeeding = 0;
constinit int failing = 0;
// Whether requests are counted, and how many were.
constinit bool counting = false;
constinit long counted = 0;

void watch() noexcept { detail::watched = failing != 0 || counting ? 1 : 0; }

}  // namespace

constinit int detail::watched = 0;

bool detail::grantWatched() noexcept {
  if (counting) ++counted;
  if (failing == 0) return true;
  if (succeeding > 0) {
    --succeeding;
    return true;
  }
  if (failing > 0) --failing;
  watch();
  return false;
}

void planFailure(int succeedingRequests, int failingRequests) noexcept {
  succeeding = succeedingRequests < 0 ? 0 : succeedingRequests;
  failing = failingRequests;
  watch();
}

void clearFailurePlan() noexcept {
  succeeding = 0;
  failing = 0;
  watch();
}

void countRequests(bool on) noexcept {
  counting = on;
  watch();
}

long requestCount() noexcept { return counted; }

}  // namespace plenarix::storage
