#include "matrix/Storage.h"

namespace plenarix::storage {
namespace {

// The rest of the failure plan of the test seam: `succeeding` more requests are met before the
// `failing` ones (detail::failing) fail.
constinit int succeeding = 0;

}  // namespace

constinit long detail::requests = 0;
constinit int detail::failing = 0;

bool detail::grantPlanned() noexcept {
  if (succeeding > 0) {
    --succeeding;
    return true;
  }
  if (failing > 0) --failing;
  return false;
}

void planFailure(int succeedingRequests, int failingRequests) noexcept {
  succeeding = succeedingRequests < 0 ? 0 : succeedingRequests;
  detail::failing = failingRequests;
}

void clearFailurePlan() noexcept {
  succeeding = 0;
  detail::failing = 0;
}

long requestCount() noexcept { return detail::requests; }

}  // namespace plenarix::storage
