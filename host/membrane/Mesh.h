// Meshes for a membrane model: a built-in structured mesh of a quadrilateral region, and meshes
// read from Gmsh files (.msh) or meshed from Gmsh geometry (.geo) through Gmsh's C++ API.
#pragma once

#include <array>
#include <map>
#include <string>

#include "host/membrane/Model.h"

namespace zdx::membrane {

// nx x ny elements (quadrilaterals, or two triangles per cell) of the region with the corners
// `corners` (x1 y1 x2 y2 x3 y3 x4 y4, counter-clockwise), mapped bilinearly. Nodes and elements
// are tagged from `firstNode` and `firstElement` on, row by row from the first corner. The
// region is `name`; the boundaries are name.bottom (corner 1 to 2), name.right (2 to 3),
// name.top (3 to 4) and name.left (4 to 1). Every element has the fibre angle `angle` (degrees).
MeshPart structuredMesh(const std::string& name, int sectionTag, const std::array<double, 8>& corners, int nx,
                        int ny, bool triangles, int firstNode, int firstElement, double angle = 0);

// The mesh of a Gmsh file: a .geo file is meshed in two dimensions first. Every two-dimensional
// physical group is an element region and must be given its section tag in `regionSections`;
// one- and zero-dimensional physical groups become boundaries (edges and nodes). Nodes and
// elements keep Gmsh's tags shifted by `nodeOffset` and `elementOffset`. The elements of a region
// named in `regionAngles` have its fibre angle (degrees), the others zero. The mesh must lie in
// one plane z = constant: the first node off the plane of the first is refused, with its z.
MeshPart gmshMesh(const std::string& path, const std::map<std::string, int>& regionSections, int nodeOffset,
                  int elementOffset, const std::map<std::string, double>& regionAngles = {});

// The checks of structuredMesh's arguments (ModelError as it gives them), and the place of its
// node (i, j), to the bit.
void checkStructuredMesh(const std::array<double, 8>& corners, int nx, int ny, bool triangles, int firstNode,
                         int firstElement);
void structuredPoint(const std::array<double, 8>& corners, int nx, int ny, long long i, long long j, double& x,
                     double& y);

// Releases Gmsh if a mesh was read through it.
void finalizeGmsh();

}  // namespace zdx::membrane
