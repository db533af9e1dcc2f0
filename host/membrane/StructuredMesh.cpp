/*
 * Builds a grid of quads or triangles over a four-cornered patch, with named boundary edges. The
 * input is checked first, because the later integer arithmetic and allocations rely on those
 * limits. Nodes are then laid out row by row, and elements and edges refer to them by position in
 * that list, not by tag.
 */
#include <cmath>
#include <limits>

#include "host/membrane/Mesh.h"

namespace zdx::membrane {

void checkStructuredMesh(const std::array<double, 8>& corners, int nx, int ny, bool triangles, int firstNode,
                         int firstElement) {
  if (nx < 1 || ny < 1) throw ModelError("a structured mesh needs at least one element each way");
  const long long nodeCount = static_cast<long long>(nx + 1) * (ny + 1);
  const long long elementCount = static_cast<long long>(nx) * ny * (triangles ? 2 : 1);
  constexpr long long most = std::numeric_limits<int>::max();
  // Comparing against most - count avoids overflow in the sum. The node cap also keeps every value
  // of index() within int.
  if (nodeCount > 200000000LL || firstNode > most - nodeCount || firstElement > most - elementCount) {
    throw ModelError("a structured mesh of " + std::to_string(nx) + " x " + std::to_string(ny) +
                     " elements is too large for integer tags");
  }
  for (const double value : corners) {
    if (!std::isfinite(value)) throw ModelError("the corners of a structured mesh must be finite");
  }
}

void structuredPoint(const std::array<double, 8>& corners, int nx, int ny, long long i, long long j, double& x,
                     double& y) {
  const double t = static_cast<double>(j) / ny;
  const double s = static_cast<double>(i) / nx;
  // Bilinear weights, which sum to 1. Corners are x, y pairs in the order (s,t) = (0,0), (1,0),
  // (1,1), (0,1); s = t = 0.5 weights each by 0.25.
  const double w1 = (1 - s) * (1 - t), w2 = s * (1 - t), w3 = s * t, w4 = (1 - s) * t;
  x = w1 * corners[0] + w2 * corners[2] + w3 * corners[4] + w4 * corners[6];
  y = w1 * corners[1] + w2 * corners[3] + w3 * corners[5] + w4 * corners[7];
}

MeshPart structuredMesh(const std::string& name, int sectionTag, const std::array<double, 8>& corners, int nx,
                        int ny, bool triangles, int firstNode, int firstElement, double angle) {
  checkStructuredMesh(corners, nx, ny, triangles, firstNode, firstElement);
  const long long nodeCount = static_cast<long long>(nx + 1) * (ny + 1);
  const long long elementCount = static_cast<long long>(nx) * ny * (triangles ? 2 : 1);
  MeshPart part;
  part.regions.push_back(name);
  part.nodes.reserve(static_cast<std::size_t>(nodeCount));
  // Zero-based position in part.nodes, so it must match the push order below, with i running
  // fastest. For nx = 2, ny = 1 the first cell is 0, 1, 4, 3.
  const auto index = [nx](int i, int j) { return j * (nx + 1) + i; };
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      double x = 0, y = 0;
      structuredPoint(corners, nx, ny, i, j, x, y);
      part.nodes.push_back({firstNode + index(i, j), x, y});
    }
  }
  part.elements.reserve(static_cast<std::size_t>(elementCount));
  int tag = firstElement;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
      if (triangles) {
        // Both triangles share the diagonal a-c and keep the quad's turning sense; -1 fills the
        // unused fourth slot.
        part.elements.push_back({tag++, Shape::triangle, sectionTag, {a, b, c, -1}, 0, angle});
        part.elements.push_back({tag++, Shape::triangle, sectionTag, {a, c, d, -1}, 0, angle});
      } else {
        part.elements.push_back({tag++, Shape::quad, sectionTag, {a, b, c, d}, 0, angle});
      }
    }
  }
  MeshPart::Boundary bottom{name + ".bottom", {}, {}}, right{name + ".right", {}, {}}, top{name + ".top", {}, {}},
      left{name + ".left", {}, {}};
  for (int i = 0; i < nx; ++i) {
    bottom.edges.push_back({index(i, 0), index(i + 1, 0)});
    // Top and left run backwards so that the four sides follow the same sense around the patch as
    // the elements do.
    top.edges.push_back({index(i + 1, ny), index(i, ny)});
  }
  for (int j = 0; j < ny; ++j) {
    right.edges.push_back({index(nx, j), index(nx, j + 1)});
    left.edges.push_back({index(0, j + 1), index(0, j)});
  }
  part.boundaries = {bottom, right, top, left};
  return part;
}

}  // namespace zdx::membrane
