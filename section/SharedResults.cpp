#include "section/SharedResults.h"

#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace plenarix {
namespace {

// Defined before the shared objects so that it is destroyed after them: once the library's last
// matrix is gone, the work areas go too, and a host that loads and unloads the library repeatedly
// loses nothing.
struct WorkAreaRelease {
  ~WorkAreaRelease() { Matrix::releaseWorkAreas(); }
} workAreaRelease;

// Built while the library is loaded, before any host call, in this order; sharedTangent is the
// library's first matrix and so also creates the matrix work areas.
Vector resultant(8);
Matrix tangent(8, 8);
ID codes(8);

}  // namespace

Vector& sharedResultant() { return resultant; }
Matrix& sharedTangent() { return tangent; }
ID& sharedCodes() { return codes; }

}  // namespace plenarix
