// The matrix tests compare storage::requestCount() before and after the calls they make: the count
// of the storage seam is on for the whole program, from before the first test.
#include "matrix/Storage.h"

namespace {

const bool counting = [] {
  plenarix::storage::countRequests(true);
  return true;
}();

}  // namespace
