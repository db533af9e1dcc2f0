// A model divided among the processes of a run: its mesh as a PETSc DMPlex, made distributed
// (structured rectangles) or read on process 0 (Gmsh files), placed by PETSc's partitioner
// (PT-Scotch unless -petscpartitioner_type says otherwise) and moved by DMPlexDistribute, so that
// each process keeps only its own elements and the nodes they touch.
//
// What the model needs of every point travels with it: the tags, section tags and fibre angles
// of the elements and the boundaries of each of their edges, the tags and connected parts of the
// nodes, as a field migrated by DMPlexDistributeField; the regions (on the elements) and the
// boundaries (on the nodes) as DMLabels. Afterwards the model's arrays are this process's part,
// the unknowns numbered by the DM's global section (two per node).
#include <mpi.h>
#include <petscdmplex.h>
#include <petscsf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <numeric>
#include <unordered_map>

#include "host/membrane/Element.h"
#include "host/membrane/Mesh.h"
#include "host/membrane/Model.h"
#include "host/membrane/Orientation.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/System.h"
#include "host/process/Watchdog.h"

namespace zdx::membrane {
namespace {

// The values carried by each element: its tag, section tag, fibre angle, and for each of its
// edges (corner k to corner k + 1) the boundaries that hold it, one bit each.
constexpr PetscInt cellWidth = 7;
// By each node: its tag and connected part.
constexpr PetscInt vertexWidth = 2;
// The bits of an edge's boundaries that a double holds exactly.
constexpr std::size_t mostEdgeBoundaries = 52;

// Labels are numbered by the boundary's place in the list of names, not by the name itself. Every
// process creates them from the same list in the same order, so place 2 gives "boundary 2"
// everywhere and adopt can look it up again by its index.
std::string boundaryLabel(std::size_t b) { return "boundary " + std::to_string(b); }

// A PETSc object destroyed at the end of a scope.
struct PlexParts {
  // Members start null and the destructor tests each one, so an exception between two PETSc calls
  // releases just what had been made. A caller of adopt sets dm to null afterwards because adopt
  // takes the mesh over; layout and values stay with the caller's PlexParts and are released
  // there.
  DM dm = nullptr;
  PetscSection layout = nullptr;
  Vec values = nullptr;
  ~PlexParts() {
    if (values) VecDestroy(&values);
    if (layout) PetscSectionDestroy(&layout);
    if (dm) DMDestroy(&dm);
  }
};

// The per-point layout of the carried values: cellWidth on each cell, vertexWidth on each vertex.
void makeLayout(PlexParts& made) {
  // The chart spans all the mesh's points, edges included when there are any, but values are laid
  // out on cells and vertices alone; an edge keeps zero entries. Two cells and six vertices
  // therefore need 2 * 7 + 6 * 2 = 26 values.
  PetscInt pStart = 0, pEnd = 0, cStart = 0, cEnd = 0, vStart = 0, vEnd = 0;
  checkPetsc(DMPlexGetChart(made.dm, &pStart, &pEnd), "reading the mesh");
  // Height 0 selects the cells and depth 0 the vertices. This holds with or without edges in the
  // mesh, so both mesh builders can use this function.
  checkPetsc(DMPlexGetHeightStratum(made.dm, 0, &cStart, &cEnd), "reading the mesh");
  checkPetsc(DMPlexGetDepthStratum(made.dm, 0, &vStart, &vEnd), "reading the mesh");
  checkPetsc(PetscSectionCreate(PETSC_COMM_WORLD, &made.layout), "laying out the mesh values");
  checkPetsc(PetscSectionSetChart(made.layout, pStart, pEnd), "laying out the mesh values");
  for (PetscInt c = cStart; c < cEnd; ++c) PetscSectionSetDof(made.layout, c, cellWidth);
  for (PetscInt v = vStart; v < vEnd; ++v) PetscSectionSetDof(made.layout, v, vertexWidth);
  checkPetsc(PetscSectionSetUp(made.layout), "laying out the mesh values");
  PetscInt size = 0;
  PetscSectionGetStorageSize(made.layout, &size);
  // The vector belongs to this process alone and covers the points it holds. Points shared with
  // another process have their own entries here too, filled separately by each holder.
  checkPetsc(VecCreateSeq(PETSC_COMM_SELF, size, &made.values), "making the mesh values");
}

// The first of a point's carried values, found through the section's offset, so that callers write
// carried[0], carried[1] and so on. Returning PetscScalar storage as double* compiles only where
// PETSc's scalar is a real double.
double* at(PetscSection layout, PetscScalar* values, PetscInt point) {
  PetscInt offset = 0;
  PetscSectionGetOffset(layout, point, &offset);
  return values + offset;
}

// The connected parts of a mesh's nodes (elements sharing a node are connected), numbered in
// the order of their first nodes.
std::vector<int> connectedParts(const std::vector<Model::ElementData>& elements, std::size_t nodeCount,
                                int& count) {
  // A union-find over the nodes: parent[i] leads towards the representative of i's part, and a
  // node that is its own parent is a representative. At the start each node is a part by itself,
  // so a node without elements would stay a part of its own.
  std::vector<int> parent(nodeCount);
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&parent](int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
      // Each step points a node at its grandparent before moving there, which shortens the chain
      // for later searches and keeps the cost low on large meshes.
      parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
      i = parent[static_cast<std::size_t>(i)];
    }
    return i;
  };
  for (const auto& element : elements) {
    const int first = root(element.nodes[0]);
    for (int a = 1; a < nodesOf(element.shape); ++a) {
      const int other = root(element.nodes[static_cast<std::size_t>(a)]);
      // Joining the first corner's root with the roots of the other corners is enough to put the
      // whole element in one part. Which root survives does not matter, since the parts are
      // numbered afterwards.
      if (other != first) parent[static_cast<std::size_t>(other)] = first;
    }
  }
  std::vector<int> part(nodeCount, -1);
  std::vector<int> partOfRoot(nodeCount, -1);
  count = 0;
  for (std::size_t i = 0; i < nodeCount; ++i) {
    const auto r = static_cast<std::size_t>(root(static_cast<int>(i)));
    // Walking the nodes in order gives a part its number when its first node is met. With elements
    // {0, 1, 2} and {3, 4, 5}, nodes 0 to 2 get part 0, nodes 3 to 5 get part 1, and count ends at
    // 2.
    if (partOfRoot[r] < 0) partOfRoot[r] = count++;
    part[i] = partOfRoot[r];
  }
  return part;
}

// The corners of a cell in their order (the closure of an interpolated cell keeps the order in
// which its corners were given); their count.
int cornersOf(DM dm, PetscInt cell, PetscInt vStart, PetscInt vEnd, PetscInt corners[4]) {
  PetscInt size = 0;
  PetscInt* closure = nullptr;
  DMPlexGetTransitiveClosure(dm, cell, PETSC_TRUE, &size, &closure);
  int count = 0;
  for (PetscInt k = 0; k < size; ++k) {
    // The closure is a list of pairs, a point and its orientation, hence the step of two. It holds
    // the cell and its edges as well, so the vertex range picks out the corners, and the test on
    // count keeps the writes inside the four places of the caller's array.
    const PetscInt p = closure[2 * k];
    if (p >= vStart && p < vEnd && count < 4) corners[count++] = p;
  }
  DMPlexRestoreTransitiveClosure(dm, cell, PETSC_TRUE, &size, &closure);
  return count;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  // The newline ends each name, the last one included, rather than standing between names. That
  // lets split tell no names at all (an empty text) from one empty name (a lone newline). The
  // format relies on names that contain no newline themselves.
  for (const auto& name : names) text += name + '\n';
  return text;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : text) {
    // A name is stored when its newline is reached, so the text "a\nb\n" gives "a" and "b".
    // Anything after the last newline is dropped; joined leaves nothing there.
    if (c == '\n') {
      names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

}  // namespace

// Takes the model out of its divided state: the star forest of shared nodes goes, and the totals
// over the processes return to zero. The nodes, elements and layout are left to the caller.
// Calling it again does nothing more, since shared is null after the first call.
void Model::releasePlex() {
  if (shared != nullptr) {
    // PetscSFDestroy clears the handle it is given, here the local copy, so the member has to be
    // set to null separately.
    PetscSF sf = shared;
    PetscSFDestroy(&sf);
    shared = nullptr;
  }
  spread = false;
  nodePart.clear();
  partCount = 0;
  wholeNodes = wholeElements = wholePoints = 0;
  wholeAnyAngle = false;
}

// Makes a rectangle mesh without any process holding all of it: each process describes a block of
// cells and a block of nodes, PETSc joins them into one mesh, and tags, angles and boundary marks
// are computed from the global indices. The result goes to adopt, which fills the model's arrays.
// Every process must call it with the same arguments.
void Model::addStructuredMesh(const std::string& name, int sectionTag, const std::array<double, 8>& corners,
                              int nx, int ny, bool triangles, int firstNode, int firstElement, double angle,
                              const SectionLookup& sections) {
  // A model that already has content, or a run on one process, takes the ordinary route. A divided
  // model is first gathered whole on every process, because addMesh then adds the same mesh to the
  // same model everywhere.
  if (!canDivide()) {
    replicate();
    addMesh(structuredMesh(name, sectionTag, corners, nx, ny, triangles, firstNode, firstElement, angle),
            sections);
    return;
  }
  // The checks of structuredMesh and addMesh, with their messages.
  checkStructuredMesh(corners, nx, ny, triangles, firstNode, firstElement);
  // The product is formed in long long because it can pass the range of int: nx = ny = 50000 gives
  // 50001 * 50001 = 2500100001 nodes.
  const long long nodeTotal = static_cast<long long>(nx + 1) * (ny + 1);
  checkAngle(angle, "element " + std::to_string(firstElement));
  if (!petscInitialized()) initializePetsc({});
  const process::CollectivePhase phase("making a distributed mesh");
  const int rank = processRank();
  const int size = processCount();
  // Sections are looked up in each process's own set, so the lookup could fail on one process and
  // not on another. Agreeing here keeps a lone failing process from leaving while the others wait
  // in the collective mesh calls below.
  together([&] {
    Section* original = sections ? sections(sectionTag) : nullptr;
    if (original == nullptr) {
      throw ModelError("element " + std::to_string(firstElement) + " refers to section " +
                       std::to_string(sectionTag) + ", which does not exist");
    }
    if (original->getComponentCount() < 3) {
      throw ModelError("element " + std::to_string(firstElement) + ": section " + std::to_string(sectionTag) +
                       " has fewer than the three membrane components");
    }
  });

  // This process's block of the structured cells (row by row) and of the nodes.
  const auto share = [rank, size](long long total, long long& from, long long& to) {
    // Consecutive blocks that cover the total without gaps: the end of one rank is the start of
    // the next. Ten items over four processes give 0-2, 2-5, 5-7 and 7-10 (end excluded). With
    // fewer items than processes some blocks are empty. The node numbers recovered from the vertex
    // star forest below depend on this same formula.
    from = total * rank / size;
    to = total * (rank + 1) / size;
  };
  long long c0 = 0, c1 = 0, v0 = 0, v1 = 0;
  share(static_cast<long long>(nx) * ny, c0, c1);
  share(nodeTotal, v0, v1);
  // Nodes are numbered row by row with nx + 1 in a row. For nx = 3, node (1, 2) is 2 * 4 + 1 = 9.
  const auto index = [nx](long long i, long long j) { return j * (nx + 1) + i; };
  const int corners_ = triangles ? 3 : 4;
  const int perCell = triangles ? 2 : 1;
  std::vector<PetscInt> cells;
  cells.reserve(static_cast<std::size_t>((c1 - c0) * perCell * corners_));
  for (long long k = c0; k < c1; ++k) {
    const long long i = k % nx, j = k / nx;
    const auto a = static_cast<PetscInt>(index(i, j)), b = static_cast<PetscInt>(index(i + 1, j)),
               c = static_cast<PetscInt>(index(i + 1, j + 1)), d = static_cast<PetscInt>(index(i, j + 1));
    // The corners run a, b, c, d around the cell and the triangles share the diagonal from a to c.
    // For nx = 3 and k = 4 the cell is (1, 1), with a = 5, b = 6, c = 10, d = 9, giving triangles
    // 5 6 10 and 5 10 9. The edge marks set further down rely on this corner order.
    if (triangles) {
      cells.insert(cells.end(), {a, b, c, a, c, d});
    } else {
      cells.insert(cells.end(), {a, b, c, d});
    }
  }
  // The coordinates as structuredMesh computes them, to the bit.
  const auto place = [&](long long g, double& x, double& y) {
    structuredPoint(corners, nx, ny, g % (nx + 1), g / (nx + 1), x, y);
  };
  // The block of nodes is cut independently of the block of cells, so a process may give
  // coordinates of nodes that its own cells do not touch. PETSc carries them to the processes that
  // need them.
  std::vector<PetscReal> coordinates(static_cast<std::size_t>(2 * (v1 - v0)));
  for (long long g = v0; g < v1; ++g)
    place(g, coordinates[static_cast<std::size_t>(2 * (g - v0))],
          coordinates[static_cast<std::size_t>(2 * (g - v0) + 1)]);

  // The blocks of rows are already a partition (strips of the rectangle); PETSc's "simple"
  // partitioner keeps them without a graph of the cells, and so without the mesh's edges, which
  // a partitioner of the graph (-petscpartitioner_type ptscotch) needs on a mesh spread over
  // several processes and which cost time and memory.
  char chosen[64] = "";
  PetscBool given = PETSC_FALSE;
  PetscOptionsGetString(nullptr, nullptr, "-petscpartitioner_type", chosen, sizeof chosen, &given);
  const std::string type = given ? chosen : PETSCPARTITIONERSIMPLE;
  // Decides whether the mesh is built with edges. The three partitioners named here do without a
  // graph of the cells; any other choice gets the edges, at the cost described above. The type is
  // held as a string, so these comparisons are of text, not of pointers.
  const bool edges = type != PETSCPARTITIONERSIMPLE && type != PETSCPARTITIONERGATHER &&
                     type != PETSCPARTITIONERSHELL;
  PlexParts made;
  PetscSF vertexSF = nullptr;
  checkPetsc(DMPlexCreateFromCellListParallelPetsc(
                 PETSC_COMM_WORLD, 2, static_cast<PetscInt>((c1 - c0) * perCell), static_cast<PetscInt>(v1 - v0),
                 static_cast<PetscInt>(nodeTotal), corners_, edges ? PETSC_TRUE : PETSC_FALSE, cells.data(), 2,
                 coordinates.data(), &vertexSF, nullptr, &made.dm),
             "making the distributed mesh");
  // The global number of each local node: the vertex SF takes the k-th local vertex to its place
  // in the block of the process that gave its coordinates.
  std::vector<long long> adjacent;
  {
    PetscInt roots = 0, leaves = 0;
    const PetscInt* local = nullptr;
    const PetscSFNode* remote = nullptr;
    PetscSFGetGraph(vertexSF, &roots, &leaves, &local, &remote);
    adjacent.assign(static_cast<std::size_t>(leaves), 0);
    for (PetscInt k = 0; k < leaves; ++k) {
      // A null list of leaves is PETSc's way of saying that the leaves are numbered 0, 1, 2 and so
      // on without gaps.
      const PetscInt at = local ? local[k] : k;
      // The first term is the start of the remote process's node block, by the same formula as
      // share, and index is the place within that block. With 12 nodes on 4 processes, rank 2
      // starts at 12 * 2 / 4 = 6, so its index 1 is global node 7. A change to share must be made
      // here too.
      adjacent[static_cast<std::size_t>(at)] = nodeTotal * remote[k].rank / size + remote[k].index;
    }
    PetscSFDestroy(&vertexSF);
  }
  // The input lists are released before the carried values are made, which lowers the peak memory.
  // From here on adjacent alone links the local nodes to their global numbers.
  cells = {};
  coordinates = {};
  makeLayout(made);
  PetscInt cStart = 0, cEnd = 0, vStart = 0, vEnd = 0;
  DMPlexGetHeightStratum(made.dm, 0, &cStart, &cEnd);
  DMPlexGetDepthStratum(made.dm, 0, &vStart, &vEnd);
  // Problems found in the loops are recorded, not thrown: the PETSc arrays must be given back
  // first, and the other processes must learn of the failure through agree. The first message
  // found on this process is the one kept.
  std::string failure;
  {
    Vec coordinateVector = nullptr;
    PetscSection coordinateLayout = nullptr;
    checkPetsc(DMGetCoordinatesLocal(made.dm, &coordinateVector), "reading the coordinates");
    checkPetsc(DMGetCoordinateSection(made.dm, &coordinateLayout), "reading the coordinates");
    const PetscScalar* xy = nullptr;
    VecGetArrayRead(coordinateVector, &xy);
    PetscScalar* values = nullptr;
    VecGetArray(made.values, &values);
    // The labels are created on every process, also where no point will be marked, so that all
    // processes hold the same set of labels.
    DMCreateLabel(made.dm, "region");
    for (std::size_t b = 0; b < 4; ++b) DMCreateLabel(made.dm, boundaryLabel(b).c_str());
    for (PetscInt v = vStart; v < vEnd; ++v) {
      const long long g = adjacent[static_cast<std::size_t>(v - vStart)];
      double x = 0, y = 0;
      place(g, x, y);
      PetscInt offset = 0;
      PetscSectionGetOffset(coordinateLayout, v, &offset);
      // An exact comparison is right here, because place computes the same bits that were handed
      // to PETSc. A difference means that adjacent links a local node to the wrong global number,
      // and its tag and boundary marks would then be wrong as well.
      if (failure.empty() && (xy[offset] != x || xy[offset + 1] != y))
        failure = "the distributed mesh lost the place of node " + std::to_string(firstNode + g);
      double* carried = at(made.layout, values, v);
      carried[0] = static_cast<double>(firstNode + g);
      // A rectangle is connected, so all its nodes are in part 0; partCount is set to 1 below to
      // match.
      carried[1] = 0;
      const long long i = g % (nx + 1), j = g / (nx + 1);
      // Labels 0 to 3 are bottom, right, top and left, in the order of the names given to adopt. A
      // corner node is marked in two of them: node 0 has i = 0 and j = 0 and so belongs to bottom
      // and left.
      if (j == 0) DMSetLabelValue(made.dm, boundaryLabel(0).c_str(), v, 1);
      if (i == nx) DMSetLabelValue(made.dm, boundaryLabel(1).c_str(), v, 1);
      if (j == ny) DMSetLabelValue(made.dm, boundaryLabel(2).c_str(), v, 1);
      if (i == 0) DMSetLabelValue(made.dm, boundaryLabel(3).c_str(), v, 1);
    }
    for (PetscInt c = cStart; c < cEnd; ++c) {
      // Local cells keep the order in which they were listed, so the cell's place gives its global
      // index. With triangles, c0 = 6 and local cell 5, k is 6 + 5 / 2 = 8 and the cell is the
      // second triangle; its tag is firstElement + 17.
      const long long k = c0 + (c - cStart) / perCell;
      const bool second = triangles && (c - cStart) % 2 == 1;
      const long long i = k % nx, j = k / nx;
      double* carried = at(made.layout, values, c);
      carried[0] = static_cast<double>(firstElement + (triangles ? 2 * k + (second ? 1 : 0) : k));
      carried[1] = sectionTag;
      carried[2] = angle;
      // One bit for each boundary, at the place of its name in the list given to adopt: bits 0, 1,
      // 2 and 3 have the values 1, 2, 4 and 8. Slot 3 + k describes the edge from corner k to the
      // next corner.
      const double bottom = 1, right = 2, top = 4, left = 8;
      if (!triangles) {
        carried[3] = j == 0 ? bottom : 0;
        carried[4] = i == nx - 1 ? right : 0;
        carried[5] = j == ny - 1 ? top : 0;
        carried[6] = i == 0 ? left : 0;
      } else if (!second) {
        // The first triangle runs a, b, c: its edge a-b can lie on the bottom and b-c on the
        // right, while c-a is the diagonal inside the cell. The fourth slot has no edge and stays
        // zero.
        carried[3] = j == 0 ? bottom : 0;
        carried[4] = i == nx - 1 ? right : 0;
        carried[5] = carried[6] = 0;
      } else {
        // The second triangle runs a, c, d: it starts with the diagonal, then c-d can lie on the
        // top and d-a on the left.
        carried[3] = 0;
        carried[4] = j == ny - 1 ? top : 0;
        carried[5] = i == 0 ? left : 0;
        carried[6] = 0;
      }
      DMSetLabelValue(made.dm, "region", c, 0);
      // Each element of the mapped quadrilateral must have a positive area.
      PetscInt cone[4];
      // The corners are read back from the mesh rather than recomputed from i and j, so the area
      // test sees the corner order that adopt will later store for the element.
      cornersOf(made.dm, c, vStart, vEnd, cone);
      std::array<double, 4> x{}, y{};
      for (int a = 0; a < corners_; ++a)
        place(adjacent[static_cast<std::size_t>(cone[a] - vStart)], x[static_cast<std::size_t>(a)],
              y[static_cast<std::size_t>(a)]);
      // The test is written as "not greater than zero" so that a NaN from bad coordinates is
      // refused along with zero and negative values.
      if (failure.empty() && !(smallestJacobian(triangles ? Shape::triangle : Shape::quad, x, y) > 0)) {
        failure = "element " + std::to_string(static_cast<long long>(carried[0])) +
                  " has zero or negative area (or is not convex): its nodes must run "
                  "counter-clockwise around a positive area";
      }
    }
    VecRestoreArray(made.values, &values);
    VecRestoreArrayRead(coordinateVector, &xy);
  }
  // This comes after the arrays are restored and before adopt, whose PETSc calls are collective:
  // either every process goes on or every process throws.
  agree(failure);
  const std::vector<std::string> names = {name + ".bottom", name + ".right", name + ".top", name + ".left"};
  partCount = 1;
  adopt(made.dm, made.layout, made.values, {name}, names, sections, PETSCPARTITIONERSIMPLE);
  // adopt has taken the mesh, so it must not be destroyed a second time when made goes out of
  // scope. The layout and the values are still released by made.
  made.dm = nullptr;
}

bool Model::canDivide() const {
  // All processes must get the same answer, since they take different collective paths on it. The
  // test of spread is needed beside the empty arrays: a process can hold no node of a divided
  // mesh, and its arrays alone would then say that the model is empty while those of the others
  // say it is not.
  return processCount() > 1 && nodes.empty() && elements.empty() && !spread && boundaries.empty();
}

// Divides a mesh whose content is read from part on process 0 alone. That process checks it and
// builds the complete PETSc mesh, the others contribute empty pieces, and adopt spreads it. The
// facts that every process needs (section tags, names, number of parts) are broadcast separately.
// Every process must make the call, whatever its part holds.
void Model::addMeshFromFirst(const MeshPart& part, const SectionLookup& sections) {
  if (!canDivide()) {
    // Nothing can be added to an existing model here: the other processes do not have the mesh, so
    // they could not add it to their copies. The condition is the same on every process, so they
    // all throw.
    if (processCount() > 1) throw ModelError("a mesh read on process 0 alone cannot be added to this model");
    addMesh(part, sections);
    return;
  }
  if (!petscInitialized()) initializePetsc({});
  const process::CollectivePhase phase("distributing a mesh");
  const int rank = processRank();
  // Process 0 checks the whole mesh as addMesh does (turning clockwise elements round), and
  // finds its connected parts.
  Model whole;
  // whole is filled on process 0 alone. Elsewhere it stays empty, which makes the counts of cells
  // and vertices below zero there and turns the building loops into no-ops without any test of the
  // rank.
  std::vector<int> parts;
  together([&] {
    if (rank != 0) return;
    whole.addMesh(part, sections);
    parts = connectedParts(whole.elements, whole.nodes.size(), whole.partCount);
    // Distribution hands out cells together with the points they touch, so a node that belongs to
    // no element would be given to no process. Such a mesh is refused here, with the tag of the
    // first such node.
    std::vector<char> used(whole.nodes.size(), 0);
    for (const auto& element : whole.elements) {
      for (int a = 0; a < nodesOf(element.shape); ++a)
        used[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)])] = 1;
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (!used[i]) throw ModelError("node " + std::to_string(whole.nodes[i].tag) + " belongs to no element");
    }
    // Only boundaries with edges use up a bit, so only these count towards the limit. A mesh with
    // 60 boundaries of which 50 have edges is accepted.
    std::size_t withEdges = 0;
    for (const auto& [name, boundary] : whole.boundaries) withEdges += boundary.edges.empty() ? 0 : 1;
    if (withEdges > mostEdgeBoundaries)
      throw ModelError("a mesh divided among processes has at most " + std::to_string(mostEdgeBoundaries) +
                       " boundaries with edges, not " + std::to_string(withEdges));
  });
  // The sections the elements name, each checked on every process (each has its own).
  {
    std::string named;
    if (rank == 0) {
      // emplace keeps the first element met for each section tag, so an error names the first
      // element that uses the section. Sending one line per section, instead of one per element,
      // keeps the broadcast small.
      std::map<int, int> first;
      for (const auto& element : whole.elements) first.emplace(element.sectionTag, element.tag);
      for (const auto& [section, element] : first)
        named += std::to_string(section) + " " + std::to_string(element) + "\n";
    }
    named = fromFirstProcess(named);
    together([&] {
      // Every process reads the same pairs and looks the sections up in its own set. together then
      // makes a section missing on one process an error on all of them.
      std::istringstream words(named);
      int section = 0, element = 0;
      while (words >> section >> element) {
        Section* original = sections ? sections(section) : nullptr;
        if (original == nullptr) {
          throw ModelError("element " + std::to_string(element) + " refers to section " + std::to_string(section) +
                           ", which does not exist");
        }
        if (original->getComponentCount() < 3) {
          throw ModelError("element " + std::to_string(element) + ": section " + std::to_string(section) +
                           " has fewer than the three membrane components");
        }
      }
    });
  }
  // Every process needs the complete lists in the same order: adopt makes one collective reduction
  // for each boundary name, and region numbers are places in the region list.
  const std::vector<std::string> regionNames = split(fromFirstProcess(rank == 0 ? joined(whole.regions) : ""));
  const std::vector<std::string> boundaryNames = split(
      fromFirstProcess(rank == 0 ? joined(whole.boundaryNames()) : ""));
  // The number of parts is known on process 0 alone until this broadcast. numberDivided sizes its
  // reductions by it, so all processes must hold the same value.
  int count = whole.partCount;
  MPI_Bcast(&count, 1, MPI_INT, 0, PETSC_COMM_WORLD);

  // The mesh on process 0, then distributed.
  PlexParts made;
  const auto nc = static_cast<PetscInt>(whole.elements.size());
  const auto nv = static_cast<PetscInt>(whole.nodes.size());
  checkPetsc(DMCreate(PETSC_COMM_WORLD, &made.dm), "making the mesh");
  checkPetsc(DMSetType(made.dm, DMPLEX), "making the mesh");
  checkPetsc(DMSetDimension(made.dm, 2), "making the mesh");
  // Cells take points 0 to nc - 1 and vertices nc to nc + nv - 1, so node n of the model is point
  // nc + n. With 10 cells, node 3 is point 13.
  checkPetsc(DMPlexSetChart(made.dm, 0, nc + nv), "making the mesh");
  // The cone sizes must all be known before DMSetUp, which allocates the cones that the next loop
  // fills.
  for (PetscInt c = 0; c < nc; ++c)
    DMPlexSetConeSize(made.dm, c, nodesOf(whole.elements[static_cast<std::size_t>(c)].shape));
  checkPetsc(DMSetUp(made.dm), "making the mesh");
  for (PetscInt c = 0; c < nc; ++c) {
    const auto& element = whole.elements[static_cast<std::size_t>(c)];
    PetscInt cone[4];
    for (int a = 0; a < nodesOf(element.shape); ++a) cone[a] = nc + element.nodes[static_cast<std::size_t>(a)];
    DMPlexSetCone(made.dm, c, cone);
  }
  // Symmetrize derives from the cones which cells meet at each vertex, and Stratify then sorts the
  // points into cells and vertices. The order matters: the strata read later depend on both.
  checkPetsc(DMPlexSymmetrize(made.dm), "making the mesh");
  checkPetsc(DMPlexStratify(made.dm), "making the mesh");
  for (PetscInt c = 0; c < nc; ++c) {
    // The cell types are set explicitly because the making of edges below goes by them to know
    // which corner pairs form an edge.
    DMPlexSetCellType(made.dm, c,
                      whole.elements[static_cast<std::size_t>(c)].shape == Shape::quad ? DM_POLYTOPE_QUADRILATERAL
                                                                                       : DM_POLYTOPE_TRIANGLE);
  }
  for (PetscInt v = nc; v < nc + nv; ++v) DMPlexSetCellType(made.dm, v, DM_POLYTOPE_POINT);
  {
    checkPetsc(DMSetCoordinateDim(made.dm, 2), "placing the mesh");
    PetscSection coordinateLayout = nullptr;
    checkPetsc(DMGetCoordinateSection(made.dm, &coordinateLayout), "placing the mesh");
    PetscSectionSetNumFields(coordinateLayout, 1);
    PetscSectionSetFieldComponents(coordinateLayout, 0, 2);
    // Coordinates are laid out on the vertices alone, two per vertex, so vertex v has its pair at
    // 2 * v in the vector filled below.
    PetscSectionSetChart(coordinateLayout, nc, nc + nv);
    for (PetscInt v = nc; v < nc + nv; ++v) {
      PetscSectionSetDof(coordinateLayout, v, 2);
      PetscSectionSetFieldDof(coordinateLayout, v, 0, 2);
    }
    checkPetsc(PetscSectionSetUp(coordinateLayout), "placing the mesh");
    Vec coordinates = nullptr;
    checkPetsc(VecCreateSeq(PETSC_COMM_SELF, 2 * nv, &coordinates), "placing the mesh");
    PetscObjectSetName(reinterpret_cast<PetscObject>(coordinates), "coordinates");
    VecSetBlockSize(coordinates, 2);
    PetscScalar* values = nullptr;
    VecGetArray(coordinates, &values);
    for (PetscInt v = 0; v < nv; ++v) {
      values[2 * v] = whole.nodes[static_cast<std::size_t>(v)].x;
      values[2 * v + 1] = whole.nodes[static_cast<std::size_t>(v)].y;
    }
    VecRestoreArray(coordinates, &values);
    // The error code is kept until the local reference to the vector is dropped, because
    // checkPetsc may throw. The mesh holds its own reference to the coordinates.
    const PetscErrorCode placed = DMSetCoordinatesLocal(made.dm, coordinates);
    VecDestroy(&coordinates);
    checkPetsc(placed, "placing the mesh");
  }
  {
    // PETSc partitions meshes spread over processes only when they have edges.
    DM interpolated = nullptr;
    checkPetsc(DMPlexInterpolate(made.dm, &interpolated), "making the mesh's edges");
    // Interpolation makes a new mesh, so the coordinates are copied over and the mesh without
    // edges is destroyed before the result is checked. The edges are additional points, which is
    // why the ranges of cells and vertices are read again below.
    const PetscErrorCode copied = DMPlexCopyCoordinates(made.dm, interpolated);
    DMDestroy(&made.dm);
    made.dm = interpolated;
    checkPetsc(copied, "placing the mesh");
  }
  PetscInt cStart = 0, cEnd = 0, vStart = 0, vEnd = 0;
  DMPlexGetHeightStratum(made.dm, 0, &cStart, &cEnd);
  DMPlexGetDepthStratum(made.dm, 0, &vStart, &vEnd);
  makeLayout(made);
  {
    DMCreateLabel(made.dm, "region");
    for (std::size_t b = 0; b < boundaryNames.size(); ++b) DMCreateLabel(made.dm, boundaryLabel(b).c_str());
    PetscScalar* values = nullptr;
    VecGetArray(made.values, &values);
    for (PetscInt v = 0; v < nv; ++v) {
      // The loops rely on interpolation keeping the cells and vertices in their order: node v of
      // the model is still the v-th vertex, and element c the c-th cell.
      double* carried = at(made.layout, values, vStart + v);
      carried[0] = whole.nodes[static_cast<std::size_t>(v)].tag;
      carried[1] = parts[static_cast<std::size_t>(v)];
    }
    // The boundaries of each edge, by its two nodes.
    std::unordered_map<std::uint64_t, std::uint64_t> edgeBits;
    const auto key = [](int a, int b) {
      // The smaller node goes in the upper 32 bits, so the key does not depend on the direction of
      // the edge: 3-7 and 7-3 both give (3 << 32) | 7. Elements on either side run through a
      // shared edge in opposite directions.
      return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | static_cast<std::uint32_t>(std::max(a, b));
    };
    // Two counters: b numbers every boundary and selects its label, bit numbers those that have
    // edges. For A with nodes alone and B and C with edges, the labels are 0, 1 and 2, and B has
    // bit 0 and C bit 1. adopt counts in the same way, so the order here must be that of
    // boundaryNames.
    std::size_t b = 0, bit = 0;
    for (const auto& [name, boundary] : whole.boundaries) {
      for (const int node : boundary.nodes) DMSetLabelValue(made.dm, boundaryLabel(b).c_str(), vStart + node, 1);
      if (!boundary.edges.empty()) {
        // The bits are combined with OR because one edge may belong to several boundaries.
        for (const auto& edge : boundary.edges) edgeBits[key(edge[0], edge[1])] |= std::uint64_t{1} << bit;
        ++bit;
      }
      ++b;
    }
    for (PetscInt c = 0; c < nc; ++c) {
      const auto& element = whole.elements[static_cast<std::size_t>(c)];
      double* carried = at(made.layout, values, cStart + c);
      carried[0] = element.tag;
      carried[1] = element.sectionTag;
      carried[2] = element.angle;
      const int n = nodesOf(element.shape);
      for (int k = 0; k < 4; ++k) {
        carried[3 + k] = 0;
        // A triangle leaves its fourth slot at zero. For the others the next corner wraps round:
        // edge 2 of a triangle joins corner 2 to corner 0.
        if (k >= n) continue;
        const auto found = edgeBits.find(
            key(element.nodes[static_cast<std::size_t>(k)], element.nodes[static_cast<std::size_t>((k + 1) % n)]));
        if (found != edgeBits.end()) {
          carried[3 + k] = static_cast<double>(found->second);
          // An edge is loaded once, by the first element that has it.
          edgeBits.erase(found);
        }
      }
      DMSetLabelValue(made.dm, "region", cStart + c, element.region);
    }
    VecRestoreArray(made.values, &values);
  }
  partCount = count;
  // Process 0 releases its complete model before the distribution makes further copies. The
  // broadcast count was stored just before, and the names were copied earlier, so nothing below
  // reads whole.
  whole.clear();
  adopt(made.dm, made.layout, made.values, regionNames, boundaryNames, sections, PETSCPARTITIONERPTSCOTCH);
  made.dm = nullptr;
}

// Turns a PETSc mesh with its carried values into this process's part of the model. It moves the
// mesh if needed, numbers the unknowns, fills the arrays and ends with the star forest of shared
// nodes. It is collective. It takes dm over, while fieldLayout and fields remain the caller's. The
// names must be the same on every process.
void Model::adopt(DM dm, PetscSection fieldLayout, Vec fields, const std::vector<std::string>& regionNames,
                  const std::vector<std::string>& boundaryNames, const SectionLookup& sections,
                  const char* partitionerType) {
  PlexParts moved;
  {
    PetscPartitioner partitioner = nullptr;
    checkPetsc(DMPlexGetPartitioner(dm, &partitioner), "choosing the partitioner");
    // The caller's type is set first and the options are read after it, so that
    // -petscpartitioner_type can replace it. The type finally in force is recorded, because the
    // choice below depends on it.
    checkPetsc(PetscPartitionerSetType(partitioner, partitionerType), "choosing the partitioner");
    checkPetsc(PetscPartitionerSetFromOptions(partitioner), "reading the partitioner options");
    PetscPartitionerType type = nullptr;
    PetscPartitionerGetType(partitioner, &type);
    layout.partitioner = type ? type : "?";
    // A mesh made spread over the processes in blocks (a rectangle's rows) is already what the
    // simple partitioner would make of it: it stays where it is, without the copies of the mesh
    // and of its values that a distribution makes.
    PetscBool spreadAlready = PETSC_FALSE;
    checkPetsc(DMPlexIsDistributed(dm, &spreadAlready), "reading the mesh");
    // Both conditions are needed. A mesh made on process 0 alone is not yet spread, so it is
    // distributed even when the simple partitioner was chosen.
    const bool inPlace = spreadAlready == PETSC_TRUE && layout.partitioner == PETSCPARTITIONERSIMPLE;
    PetscSF migration = nullptr;
    // The overlap is 0, so an element goes to exactly one process and only nodes and edges on the
    // borders are shared. That is why every element held here is marked as this process's own
    // further down.
    if (!inPlace) checkPetsc(DMPlexDistribute(dm, 0, &migration, &moved.dm), "distributing the mesh");
    if (moved.dm != nullptr) {
      checkPetsc(PetscSectionCreate(PETSC_COMM_WORLD, &moved.layout), "moving the mesh values");
      checkPetsc(VecCreate(PETSC_COMM_SELF, &moved.values), "moving the mesh values");
      // The values follow the same migration as the points, which keeps tag, section, angle and
      // edge bits with their cell. The error code is held back so that the migration is released
      // before checkPetsc may throw.
      const PetscErrorCode done = DMPlexDistributeField(dm, migration, fieldLayout, fields, moved.layout,
                                                        moved.values);
      PetscSFDestroy(&migration);
      checkPetsc(done, "moving the mesh values");
      DMDestroy(&dm);
    } else {
      // Nothing moved (one process, or the blocks already in place): the mesh stays as made.
      moved.dm = dm;
      // moved and the caller's PlexParts will each release these two objects at the end of their
      // scopes. The extra references make both releases valid. The mesh needs none, since the
      // caller gives up its own handle.
      PetscObjectReference(reinterpret_cast<PetscObject>(fieldLayout));
      PetscObjectReference(reinterpret_cast<PetscObject>(fields));
      moved.layout = fieldLayout;
      moved.values = fields;
    }
  }
  DM here = moved.dm;
  PetscInt cStart = 0, cEnd = 0, vStart = 0, vEnd = 0, pStart = 0, pEnd = 0;
  DMPlexGetChart(here, &pStart, &pEnd);
  DMPlexGetHeightStratum(here, 0, &cStart, &cEnd);
  DMPlexGetDepthStratum(here, 0, &vStart, &vEnd);
  const auto nv = static_cast<std::size_t>(vEnd - vStart);
  const auto nc = static_cast<std::size_t>(cEnd - cStart);
  const int rank = processRank();
  const int size = processCount();

  // Two unknowns per node, numbered by the DM's global section: each process owns one
  // contiguous range.
  {
    PetscSection unknowns = nullptr;
    checkPetsc(PetscSectionCreate(PETSC_COMM_WORLD, &unknowns), "numbering the unknowns");
    PetscSectionSetChart(unknowns, pStart, pEnd);
    // Only vertices carry unknowns. PETSc combines this local section with the record of shared
    // points into the global numbering, where a shared node is numbered once, by its owner.
    for (PetscInt v = vStart; v < vEnd; ++v) PetscSectionSetDof(unknowns, v, 2);
    PetscSectionSetUp(unknowns);
    const PetscErrorCode set = DMSetLocalSection(here, unknowns);
    PetscSectionDestroy(&unknowns);
    checkPetsc(set, "numbering the unknowns");
    checkPetsc(DMSetMatType(here, MATAIJ), "choosing the matrix type");
  }
  PetscSection global = nullptr;
  checkPetsc(DMGetGlobalSection(here, &global), "numbering the unknowns");

  // The new distribution is built aside and moved into layout near the end; the partitioner's name
  // is carried over from layout, where it was put above.
  Distribution made;
  made.current = true;
  made.rank = rank;
  made.size = size;
  made.partitioner = layout.partitioner;
  // Every node starts as this process's own. The leaves of the point star forest are the points
  // that belong to another process, so the loop below corrects exactly these.
  made.nodeOwner.assign(nv, rank);
  made.number.resize(nv);
  {
    PetscSF pointSF = nullptr;
    DMGetPointSF(here, &pointSF);
    PetscInt roots = 0, leaves = 0;
    const PetscInt* local = nullptr;
    const PetscSFNode* remote = nullptr;
    PetscSFGetGraph(pointSF, &roots, &leaves, &local, &remote);
    for (PetscInt k = 0; k < leaves; ++k) {
      const PetscInt p = local ? local[k] : k;
      if (p >= vStart && p < vEnd)
        made.nodeOwner[static_cast<std::size_t>(p - vStart)] = static_cast<int>(remote[k].rank);
    }
  }
  made.firstNumber = -1;
  for (std::size_t i = 0; i < nv; ++i) {
    PetscInt offset = 0;
    PetscSectionGetOffset(global, vStart + static_cast<PetscInt>(i), &offset);
    // For a point owned elsewhere the global section stores -(offset + 1), so that offset 0 can be
    // told from an owned point. A stored -15 means offset 14, which is node number 7, since each
    // node has two unknowns.
    if (offset < 0) offset = -(offset + 1);
    made.number[i] = offset / 2;
    if (made.nodeOwner[i] == rank) {
      made.ownNodes.push_back(static_cast<int>(i));
      // The numbers of the owned nodes rise with their local index from the start of this
      // process's range, so the first one met gives that start.
      if (made.firstNumber < 0) made.firstNumber = offset / 2;
    }
  }
  // A process can own no node, for instance when all its nodes are shared and belong to others.
  // The start of its empty range is then taken from the section itself.
  if (made.firstNumber < 0) {
    PetscInt start = 0, end = 0;
    PetscSectionGetOffsetRange(global, &start, &end);
    made.firstNumber = start / 2;
  }
  made.elementOwner.assign(nc, rank);
  made.ownElements.resize(nc);
  std::iota(made.ownElements.begin(), made.ownElements.end(), 0);

  // The model's arrays: this process's part.
  const PetscScalar* values = nullptr;
  VecGetArrayRead(moved.values, &values);
  const auto carried = [&](PetscInt p) {
    PetscInt offset = 0;
    PetscSectionGetOffset(moved.layout, p, &offset);
    return values + offset;
  };
  Vec coordinateVector = nullptr;
  PetscSection coordinateLayout = nullptr;
  checkPetsc(DMGetCoordinatesLocal(here, &coordinateVector), "reading the coordinates");
  checkPetsc(DMGetCoordinateSection(here, &coordinateLayout), "reading the coordinates");
  const PetscScalar* xy = nullptr;
  VecGetArrayRead(coordinateVector, &xy);
  nodes.resize(nv);
  nodePart.resize(nv);
  nodeByTag.reserve(nv);
  // The local index of a node is its vertex point less vStart. nodeByTag holds the nodes present
  // here, so a tag that is not found may still exist on another process.
  for (std::size_t i = 0; i < nv; ++i) {
    const auto v = vStart + static_cast<PetscInt>(i);
    PetscInt offset = 0;
    PetscSectionGetOffset(coordinateLayout, v, &offset);
    nodes[i] = {static_cast<int>(carried(v)[0]), xy[offset], xy[offset + 1]};
    nodePart[i] = static_cast<int>(carried(v)[1]);
    nodeByTag.emplace(nodes[i].tag, static_cast<int>(i));
  }
  VecRestoreArrayRead(coordinateVector, &xy);
  regions = regionNames;
  DMLabel regionLabel = nullptr;
  DMGetLabel(here, "region", &regionLabel);
  elements.resize(nc);
  elementByTag.reserve(nc);
  std::vector<std::array<double, 4>> edgeBits(nc);
  int firstPoint = 0;
  bool anyAngleHere = false;
  for (std::size_t e = 0; e < nc; ++e) {
    const auto c = cStart + static_cast<PetscInt>(e);
    PetscInt cone[4];
    const PetscInt coneSize = cornersOf(here, c, vStart, vEnd, cone);
    ElementData& element = elements[e];
    element.shape = coneSize == 4 ? Shape::quad : Shape::triangle;
    // The unused fourth corner of a triangle stays -1; replicate sends it on as -1 as well.
    element.nodes = {-1, -1, -1, -1};
    for (PetscInt a = 0; a < coneSize; ++a)
      element.nodes[static_cast<std::size_t>(a)] = static_cast<int>(cone[a] - vStart);
    const PetscScalar* own = carried(c);
    element.tag = static_cast<int>(own[0]);
    element.sectionTag = static_cast<int>(own[1]);
    element.angle = own[2];
    anyAngleHere = anyAngleHere || element.angle != 0;
    for (std::size_t k = 0; k < 4; ++k) edgeBits[e][k] = own[3 + k];
    PetscInt region = 0;
    if (regionLabel) DMLabelGetValue(regionLabel, c, &region);
    element.region = static_cast<int>(region);
    // Points are numbered element after element: an element's points start where those of the one
    // before end. The final sum sizes the points array.
    element.firstPoint = firstPoint;
    firstPoint += pointsOf(element.shape);
    elementByTag.emplace(element.tag, static_cast<int>(e));
  }
  VecRestoreArrayRead(moved.values, &values);
  // The boundaries: their nodes from the labels, their edges from the elements' edge bits.
  std::size_t bit = 0;
  for (std::size_t b = 0; b < boundaryNames.size(); ++b) {
    // Indexing creates the entry even when this process holds nothing of the boundary, so all
    // processes have the same set of boundaries. replicate counts through them and relies on that.
    Boundary& boundary = boundaries[boundaryNames[b]];
    DMLabel label = nullptr;
    DMGetLabel(here, boundaryLabel(b).c_str(), &label);
    IS held = nullptr;
    // A process without any point in the label may get no index set at all, which leaves the
    // boundary's nodes empty here.
    if (label) DMLabelGetStratumIS(label, 1, &held);
    if (held) {
      PetscInt count = 0;
      const PetscInt* inside = nullptr;
      ISGetLocalSize(held, &count);
      ISGetIndices(held, &inside);
      for (PetscInt k = 0; k < count; ++k) {
        if (inside[k] >= vStart && inside[k] < vEnd)
          boundary.nodes.push_back(static_cast<int>(inside[k] - vStart));
      }
      ISRestoreIndices(held, &inside);
      ISDestroy(&held);
    }
    std::sort(boundary.nodes.begin(), boundary.nodes.end());
    boundary.nodes.erase(std::unique(boundary.nodes.begin(), boundary.nodes.end()), boundary.nodes.end());
    // (A boundary's bit is its place among the boundaries that have edges; a rectangle's four all do.)
    bool hasEdges = false;
    for (std::size_t e = 0; e < nc; ++e) {
      const int n = nodesOf(elements[e].shape);
      for (int k = 0; k < n; ++k) {
        const auto bits = static_cast<std::uint64_t>(edgeBits[e][static_cast<std::size_t>(k)]);
        // The test of bit comes before the shift because shifting a 64-bit value by 64 or more is
        // undefined. The doubles hold the bits exactly, so the conversion back to an integer loses
        // nothing.
        if (bit < 64 && ((bits >> bit) & 1U) != 0) {
          boundary.edges.push_back({elements[e].nodes[static_cast<std::size_t>(k)],
                                    elements[e].nodes[static_cast<std::size_t>((k + 1) % n)]});
          hasEdges = true;
        }
      }
    }
    // Whether a boundary has edges is decided over all processes. Say A's edges all lie on process
    // 1: without the reduction, process 0 would not advance bit after A and would read A's bit
    // when looking for B's edges.
    int anywhere = hasEdges ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &anywhere, 1, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
    if (anywhere) ++bit;
  }
  imposed.assign(2 * nv, 0);
  imposedValue.assign(2 * nv, 0.0);
  loads.assign(2 * nv, 0.0);
  // Every point starts without a section copy; the slots are null until copies are put there.
  points.assign(static_cast<std::size_t>(firstPoint), nullptr);
  sectionSource = sections;
  layout = std::move(made);
  // Each total counts an object once: shared nodes are counted by their owner alone, and elements
  // and their points are held by one process.
  unsigned long long counts[3] = {layout.ownNodes.size(), nc, static_cast<unsigned long long>(firstPoint)};
  MPI_Allreduce(MPI_IN_PLACE, counts, 3, MPI_UNSIGNED_LONG_LONG, MPI_SUM, PETSC_COMM_WORLD);
  wholeNodes = counts[0];
  wholeElements = counts[1];
  wholePoints = counts[2];
  int angled = anyAngleHere ? 1 : 0;
  // With the maximum over the processes, one fibre angle anywhere sets the flag everywhere, even
  // on a process whose own elements all have angle 0.
  MPI_Allreduce(MPI_IN_PLACE, &angled, 1, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
  wholeAnyAngle = angled != 0;
  // The nodes shared with other processes, as a star forest of the nodes alone (each ghost node
  // a leaf, its owner's node the root); the mesh itself is no longer needed.
  {
    PetscSF pointSF = nullptr;
    DMGetPointSF(here, &pointSF);
    PetscInt roots = 0, leaves = 0;
    const PetscInt* local = nullptr;
    const PetscSFNode* remote = nullptr;
    PetscSFGetGraph(pointSF, &roots, &leaves, &local, &remote);
    // Each owner's place of the node among its own nodes, told to the processes that share it.
    std::vector<PetscInt> rootIndex(static_cast<std::size_t>(pEnd - pStart), -1), leafIndex(rootIndex.size(), -1);
    for (PetscInt v = vStart; v < vEnd; ++v) rootIndex[static_cast<std::size_t>(v - pStart)] = v - vStart;
    checkPetsc(PetscSFBcastBegin(pointSF, MPIU_INT, rootIndex.data(), leafIndex.data(), MPI_REPLACE),
               "sharing the nodes");
    checkPetsc(PetscSFBcastEnd(pointSF, MPIU_INT, rootIndex.data(), leafIndex.data(), MPI_REPLACE),
               "sharing the nodes");
    std::vector<PetscInt> ghosts;
    std::vector<PetscSFNode> owners;
    for (PetscInt k = 0; k < leaves; ++k) {
      const PetscInt p = local ? local[k] : k;
      if (p < vStart || p >= vEnd) continue;
      ghosts.push_back(p - vStart);
      owners.push_back({remote[k].rank, leafIndex[static_cast<std::size_t>(p - pStart)]});
    }
    PetscSF nodeSF = nullptr;
    checkPetsc(PetscSFCreate(PETSC_COMM_WORLD, &nodeSF), "sharing the nodes");
    // All local nodes are possible roots, and those owned elsewhere are the leaves. The arrays are
    // copied because the two vectors end with this block.
    checkPetsc(PetscSFSetGraph(nodeSF, static_cast<PetscInt>(nv), static_cast<PetscInt>(ghosts.size()),
                               ghosts.data(), PETSC_COPY_VALUES, owners.data(), PETSC_COPY_VALUES),
               "sharing the nodes");
    checkPetsc(PetscSFSetUp(nodeSF), "sharing the nodes");
    shared = nodeSF;
  }
  // The model is declared divided once its arrays, layout and star forest are complete.
  spread = true;
  invalidate();
}

// Prepares the solve of a divided model: it lists the imposed rows, bounds the length of each
// owned matrix row, and throws if a connected part can still move as a rigid body. It is
// collective, and all its reductions come before the test that may throw.
void Model::numberDivided(System& system) {
  // Each connected part must be held against its three rigid-body motions by the imposed
  // displacements (as numberUnknowns checks a whole model), from sums over the processes: the
  // extent of each part, then the 3 x 3 Gram matrix of its motions at the imposed unknowns of
  // each process's own nodes.
  const auto parts = static_cast<std::size_t>(partCount);
  // Storing the maxima negated lets one minimum over the processes find all four limits: a largest
  // x of 5 is kept as -5 and negated again when read. A process without nodes of a part leaves the
  // infinities, which do not affect the minimum.
  std::vector<double> box(4 * parts, HUGE_VAL);  // xmin, ymin, -xmax, -ymax
  std::vector<int> firstTag(parts, std::numeric_limits<int>::max());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto part = static_cast<std::size_t>(nodePart[i]);
    box[4 * part] = std::min(box[4 * part], nodes[i].x);
    box[4 * part + 1] = std::min(box[4 * part + 1], nodes[i].y);
    box[4 * part + 2] = std::min(box[4 * part + 2], -nodes[i].x);
    box[4 * part + 3] = std::min(box[4 * part + 3], -nodes[i].y);
    if (layout.nodeOwner[i] == layout.rank) firstTag[part] = std::min(firstTag[part], nodes[i].tag);
  }
  MPI_Allreduce(MPI_IN_PLACE, box.data(), static_cast<int>(box.size()), MPI_DOUBLE, MPI_MIN, PETSC_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, firstTag.data(), static_cast<int>(firstTag.size()), MPI_INT, MPI_MIN,
                PETSC_COMM_WORLD);
  std::vector<double> gram(9 * parts, 0.0);
  system.imposedRows.clear();
  system.imposedValues.clear();
  for (const int own : layout.ownNodes) {
    const auto i = static_cast<std::size_t>(own);
    const auto part = static_cast<std::size_t>(nodePart[i]);
    const double xmin = box[4 * part], ymin = box[4 * part + 1], xmax = -box[4 * part + 2],
                 ymax = -box[4 * part + 3];
    // Coordinates are taken from the middle of the part and divided by its larger side, so the
    // rotation is of the same order as the translations whatever the units. The tiny lower bound
    // avoids a division by zero for a part without extent.
    const double extent = std::max({xmax - xmin, ymax - ymin, 1e-300});
    const double x = (nodes[i].x - 0.5 * (xmin + xmax)) / extent;
    const double y = (nodes[i].y - 0.5 * (ymin + ymax)) / extent;
    for (int d = 0; d < 2; ++d) {
      if (!imposed[2 * i + static_cast<std::size_t>(d)]) continue;
      // Rows are global: the node's number times two, plus the direction. Since only owned nodes
      // are visited, a shared node's condition is listed by one process and enters the sum below
      // once.
      system.imposedRows.push_back(static_cast<PetscInt>(2 * layout.number[i]) + d);
      system.imposedValues.push_back(imposedValue[2 * i + static_cast<std::size_t>(d)] * factor);
      // The displacement in direction d under the three unit motions: along x, along y, and a
      // turn, which moves a point by (-y, x). An imposed x gives (1, 0, -y) and an imposed y gives
      // (0, 1, x).
      const double row[3] = {d == 0 ? 1.0 : 0.0, d == 1 ? 1.0 : 0.0, d == 0 ? -y : x};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) gram[9 * part + static_cast<std::size_t>(3 * r + c)] += row[r] * row[c];
      }
    }
  }
  MPI_Allreduce(MPI_IN_PLACE, gram.data(), static_cast<int>(gram.size()), MPI_DOUBLE, MPI_SUM, PETSC_COMM_WORLD);

  // Row lengths: each process counts, at every node it holds, the distinct nodes of its own
  // elements there, apart for the columns of the row owner's unknowns and of the others'; the
  // counts summed at the owner bound the row (a neighbour on the border, seen from both sides,
  // is counted twice), which is all the preallocation needs.
  const std::size_t n = nodes.size();
  // The elements at each node as one flat list: counts are stored one place ahead and then summed,
  // so node i has the entries start[i] to start[i + 1] - 1. Two nodes with 2 and 1 elements give
  // start = 0, 2, 3.
  std::vector<int> start(n + 1, 0);
  for (const auto& element : elements) {
    for (int a = 0; a < nodesOf(element.shape); ++a)
      ++start[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)]) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<int> meeting(static_cast<std::size_t>(start[n]));
  {
    // A moving copy of the starts: each entry is the next free place of its node, while start
    // itself stays intact for reading the lists.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < elements.size(); ++e) {
      for (int a = 0; a < nodesOf(elements[e].shape); ++a)
        meeting[static_cast<std::size_t>(
            fill[static_cast<std::size_t>(elements[e].nodes[static_cast<std::size_t>(a)])]++)] =
            static_cast<int>(e);
    }
  }
  std::vector<double> counts(2 * n, 0.0);
  // seenBy remembers the last row node for which a node was counted, so it need not be cleared
  // between rows. The node itself is counted too, which covers the diagonal block.
  std::vector<int> seenBy(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    for (int k = start[i]; k < start[i + 1]; ++k) {
      const auto& element = elements[static_cast<std::size_t>(meeting[static_cast<std::size_t>(k)])];
      for (int a = 0; a < nodesOf(element.shape); ++a) {
        const auto other = static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)]);
        if (seenBy[other] == static_cast<int>(i)) continue;
        seenBy[other] = static_cast<int>(i);
        // The split is made from the point of view of the row's owner, not of this process,
        // because the counts of a shared node are added up at its owner, where the two kinds of
        // column are meant.
        counts[2 * i + (layout.nodeOwner[other] == layout.nodeOwner[i] ? 0 : 1)] += 1;
      }
    }
  }
  sumShared(counts, 2);
  const auto own = static_cast<double>(layout.ownNodes.size());
  const double others = static_cast<double>(wholeNodes) - own;
  system.rowNonzeros.assign(2 * layout.ownNodes.size(), 0);
  system.rowOffProcess.assign(2 * layout.ownNodes.size(), 0);
  for (std::size_t k = 0; k < layout.ownNodes.size(); ++k) {
    const auto i = static_cast<std::size_t>(layout.ownNodes[k]);
    // Each neighbour brings two columns. The double counting at borders can exceed the number of
    // columns there are, so the count is capped: 9 counted neighbours with 6 owned nodes give 2 *
    // 6 = 12. Both rows of a node get the same bound.
    const auto inside = static_cast<PetscInt>(2 * std::min(counts[2 * i], own));
    const auto outside = static_cast<PetscInt>(2 * std::min(counts[2 * i + 1], others));
    system.rowNonzeros[2 * k] = system.rowNonzeros[2 * k + 1] = inside;
    system.rowOffProcess[2 * k] = system.rowOffProcess[2 * k + 1] = outside;
  }
  for (std::size_t part = 0; part < parts; ++part) {
    const double* g = gram.data() + 9 * part;
    const double det = g[0] * (g[4] * g[8] - g[5] * g[7]) - g[1] * (g[3] * g[8] - g[5] * g[6]) +
                       g[2] * (g[3] * g[7] - g[4] * g[6]);
    const double trace = g[0] + g[4] + g[8];
    // The determinant is of third degree in the entries, as is the cube of the trace, so the limit
    // does not depend on how many displacements are imposed. A part without any gives 0 > 0, which
    // is false, and is refused; a NaN is refused as well.
    if (!(det > 1e-12 * trace * trace * trace)) {
      std::string free;
      // g[0] and g[4] count the imposed x and y displacements, adding exactly 1 for each, so
      // comparing with zero is exact. One node held in both directions gives 1 and 1 but a zero
      // determinant: the part can still turn about that node.
      if (g[0] == 0)
        free = "it can move in x";
      else if (g[4] == 0)
        free = "it can move in y";
      else
        free = "it can turn in its plane";
      throw ModelError("the model is not held against rigid-body motion: the part that holds node " +
                       std::to_string(firstTag[part]) + " is free (" + free +
                       "); fix or impose more displacements");
    }
  }
}

// Makes each shared node hold the sum of what all its holders have, with width values per node
// stored together. An owner with 2 and ghosts with 1 and 0.5 all end with 3.5. It is collective,
// and calling it twice would add the shared values again.
void Model::sumShared(std::vector<double>& values, int width) const {
  // The ghosts' values added into their owners'; then the owners' totals back to the ghosts.
  const std::size_t n = nodes.size();
  std::vector<double> leaf(n), root;
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t r = 0; r < w; ++r) {
    for (std::size_t i = 0; i < n; ++i) leaf[i] = values[w * i + r];
    // The result starts as this process's own values because the reduction adds the ghosts' values
    // to what is already there. Ghost nodes keep their partial value at this stage; the call at
    // the end replaces it with the owner's total.
    root = leaf;
    checkPetsc(PetscSFReduceBegin(shared, MPIU_REAL, leaf.data(), root.data(), MPI_SUM),
               "summing at shared nodes");
    checkPetsc(PetscSFReduceEnd(shared, MPIU_REAL, leaf.data(), root.data(), MPI_SUM), "summing at shared nodes");
    for (std::size_t i = 0; i < n; ++i) values[w * i + r] = root[i];
  }
  shareFromOwners(values, width);
}

// Overwrites the values at ghost nodes with those of their owners and leaves the others as they
// are. Components are sent one at a time because the star forest moves one real per node. It is
// collective.
void Model::shareFromOwners(std::vector<double>& values, int width) const {
  const std::size_t n = nodes.size();
  std::vector<double> root(n), leaf;
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t r = 0; r < w; ++r) {
    for (std::size_t i = 0; i < n; ++i) root[i] = values[w * i + r];
    // The broadcast writes the ghost entries alone, so the rest must be in the target beforehand;
    // without this copy the owned nodes would have no values.
    leaf = root;
    checkPetsc(PetscSFBcastBegin(shared, MPIU_REAL, root.data(), leaf.data(), MPI_REPLACE),
               "sharing at shared nodes");
    checkPetsc(PetscSFBcastEnd(shared, MPIU_REAL, root.data(), leaf.data(), MPI_REPLACE),
               "sharing at shared nodes");
    for (std::size_t i = 0; i < n; ++i) values[w * i + r] = leaf[i];
  }
}

// Lets one process that holds the queried item compute the answer and gives it to all. Every
// process must call it, but compute runs on the chosen process alone, so it must not make
// collective calls itself.
std::vector<double> Model::answer(bool here, const std::function<std::vector<double>()>& compute,
                                  const std::string& missing) const {
  const process::CollectivePhase phase("a query of the processes");
  const int rank = processRank();
  const int size = processCount();
  // The lowest rank that has the item answers; size stands for "not here". On 4 processes, entries
  // 4, 1, 4, 3 choose process 1. If all entries are 4, nobody has it, and every process throws the
  // same message.
  int mine = here ? rank : size;
  int owner = size;
  MPI_Allreduce(&mine, &owner, 1, MPI_INT, MPI_MIN, PETSC_COMM_WORLD);
  if (owner == size) throw ModelError(missing);
  std::vector<double> values;
  std::string failure;
  if (rank == owner) {
    try {
      values = compute();
    } catch (const std::exception& caught) {
      failure = caught.what();
      if (failure.empty()) failure = "failed";
    }
  }
  // The count of values, or -1 with the failure's text.
  long long length = rank == owner ? (failure.empty() ? static_cast<long long>(values.size()) : -1) : 0;
  MPI_Bcast(&length, 1, MPI_LONG_LONG, owner, PETSC_COMM_WORLD);
  if (length < 0) {
    int count = static_cast<int>(failure.size());
    MPI_Bcast(&count, 1, MPI_INT, owner, PETSC_COMM_WORLD);
    // The receivers make room for the text before the broadcast writes into it; on the owner the
    // size is unchanged. Every process then throws the owner's message.
    failure.resize(static_cast<std::size_t>(count));
    MPI_Bcast(failure.data(), count, MPI_CHAR, owner, PETSC_COMM_WORLD);
    throw ModelError(failure);
  }
  values.resize(static_cast<std::size_t>(length));
  MPI_Bcast(values.data(), static_cast<int>(length), MPI_DOUBLE, owner, PETSC_COMM_WORLD);
  return values;
}

// Joins the lists of all processes into one sorted list, the same everywhere. Duplicates are kept,
// so a tag given by two processes appears twice; a caller that wants each tag once must pass it
// from a single process.
std::vector<int> Model::gatherTags(const std::vector<int>& tags) const {
  const process::CollectivePhase phase("a list of the processes");
  const int size = processCount();
  int mine = static_cast<int>(tags.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size) + 1, 0);
  MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, PETSC_COMM_WORLD);
  // Running sums of the counts give the place of each process's piece: counts 2, 0, 3 give the
  // starts 0, 2, 2, 5, and the last one is the total length.
  for (int p = 0; p < size; ++p)
    starts[static_cast<std::size_t>(p) + 1] = starts[static_cast<std::size_t>(p)] +
                                              counts[static_cast<std::size_t>(p)];
  std::vector<int> all(static_cast<std::size_t>(starts.back()));
  MPI_Allgatherv(tags.data(), mine, MPI_INT, all.data(), counts.data(), starts.data(), MPI_INT, PETSC_COMM_WORLD);
  std::sort(all.begin(), all.end());
  return all;
}

// The local index of each tag, or -1 where another process holds the node. All processes must pass
// the same tags in the same order, because the found marks are combined place by place.
std::vector<int> Model::localNodes(const std::vector<int>& tags) const {
  const process::CollectivePhase phase("a search of the processes");
  std::vector<int> at(tags.size(), -1);
  std::vector<int> found(tags.size(), 0);
  for (std::size_t k = 0; k < tags.size(); ++k) {
    const auto hit = nodeByTag.find(tags[k]);
    if (hit != nodeByTag.end()) {
      at[k] = hit->second;
      found[k] = 1;
    }
  }
  // The maximum tells whether any process has the tag. A tag unknown everywhere throws on all
  // processes, while one that is merely absent here does not.
  MPI_Allreduce(MPI_IN_PLACE, found.data(), static_cast<int>(found.size()), MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
  for (std::size_t k = 0; k < tags.size(); ++k) {
    if (!found[k]) throw ModelError("no node with tag " + std::to_string(tags[k]));
  }
  return at;
}

// Turns a divided model back into one held whole by every process. The parts are written as rows
// of doubles, gathered everywhere, and rebuilt in tag order. Results are carried along when there
// are any, and section copies stay on the process that has them. It is collective, and does
// nothing to a model that is not divided.
void Model::replicate() {
  if (!spread) return;
  const process::CollectivePhase phase("gathering the model");
  const int size = processCount();
  const int rank = processRank();
  // The loads summed at their owners (tractions are added by the process that holds the edge).
  std::vector<double> summedLoads = loads;
  sumShared(summedLoads, 2);
  // Per owned node: tag x y, imposed (2), imposed values (2), loads (2), and when solved the
  // displacements (2), reactions (2), resultants (3) and strains (3).
  const bool solvedHere = haveSolution;
  // Without a solution a row has 1 + 2 + 2 + 2 + 2 = 9 values; the results add 2 + 2 + 3 + 3 = 10,
  // which makes 19. The reading below uses the same offsets, so both sides must change together.
  const std::size_t nodeWidth = solvedHere ? 19 : 9;
  std::vector<double> nodeRows;
  for (const int i : layout.ownNodes) {
    const auto k = static_cast<std::size_t>(i);
    nodeRows.insert(nodeRows.end(),
                    {static_cast<double>(nodes[k].tag), nodes[k].x, nodes[k].y,
                     static_cast<double>(imposed[2 * k]), static_cast<double>(imposed[2 * k + 1]),
                     imposedValue[2 * k], imposedValue[2 * k + 1], summedLoads[2 * k], summedLoads[2 * k + 1]});
    if (solvedHere) {
      nodeRows.insert(nodeRows.end(),
                      {solution[2 * k], solution[2 * k + 1], reactionForces[2 * k], reactionForces[2 * k + 1],
                       averaged[3 * k], averaged[3 * k + 1], averaged[3 * k + 2], averagedStrains[3 * k],
                       averagedStrains[3 * k + 1], averagedStrains[3 * k + 2]});
    }
  }
  // Per element: tag shape section region, its four node tags, angle, process; when solved 12
  // values per point (resultants, strains, material strains and resultants) for four points.
  const std::size_t elementWidth = solvedHere ? 10 + 48 : 10;
  std::vector<double> elementRows;
  for (const auto& element : elements) {
    elementRows.insert(elementRows.end(),
                       {static_cast<double>(element.tag), element.shape == Shape::quad ? 4.0 : 3.0,
                        static_cast<double>(element.sectionTag), static_cast<double>(element.region)});
    for (int a = 0; a < 4; ++a) {
      const int node = element.nodes[static_cast<std::size_t>(a)];
      // Corners are sent as tags because local indices mean nothing on another process. They are
      // turned into indices again once the whole node list exists.
      elementRows.push_back(node < 0 ? -1.0 : nodes[static_cast<std::size_t>(node)].tag);
    }
    elementRows.push_back(element.angle);
    elementRows.push_back(rank);
    if (solvedHere) {
      for (int p = 0; p < 4; ++p) {
        // Elements with fewer than four points are filled up with zeros, so that all rows have the
        // same width and a row can be found by multiplication. The reader skips the filling by the
        // element's shape.
        const bool real = p < pointsOf(element.shape);
        const auto q = static_cast<std::size_t>(element.firstPoint + p);
        for (int r = 0; r < 3; ++r)
          elementRows.push_back(real ? pointValues[3 * q + static_cast<std::size_t>(r)] : 0.0);
        for (int r = 0; r < 3; ++r)
          elementRows.push_back(real ? pointStrainValues[3 * q + static_cast<std::size_t>(r)] : 0.0);
        for (int r = 0; r < 6; ++r)
          elementRows.push_back(real ? pointMaterial[6 * q + static_cast<std::size_t>(r)] : 0.0);
      }
    }
  }
  // Per boundary: the tags of its owned nodes, and its edges (held once) as tag pairs.
  std::vector<double> boundaryRows;
  // A row is the boundary's place, a kind (0 for a node, 1 for an edge) and one or two tags. The
  // place means the same on every process because adopt gives them all the same boundaries.
  std::size_t b = 0;
  for (const auto& [name, boundary] : boundaries) {
    for (const int node : boundary.nodes) {
      if (layout.nodeOwner[static_cast<std::size_t>(node)] == rank)
        boundaryRows.insert(
            boundaryRows.end(),
            {static_cast<double>(b), 0.0, static_cast<double>(nodes[static_cast<std::size_t>(node)].tag), 0.0});
    }
    for (const auto& edge : boundary.edges) {
      boundaryRows.insert(boundaryRows.end(), {static_cast<double>(b), 1.0,
                                               static_cast<double>(nodes[static_cast<std::size_t>(edge[0])].tag),
                                               static_cast<double>(nodes[static_cast<std::size_t>(edge[1])].tag)});
    }
    ++b;
  }
  // Joins the rows of all processes in the order of their ranks, with the same result on every
  // process. The lengths may differ and may be zero.
  const auto gather = [size](const std::vector<double>& mine) {
    int count = static_cast<int>(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size) + 1, 0);
    MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, PETSC_COMM_WORLD);
    for (int p = 0; p < size; ++p)
      starts[static_cast<std::size_t>(p) + 1] = starts[static_cast<std::size_t>(p)] +
                                                counts[static_cast<std::size_t>(p)];
    std::vector<double> all(static_cast<std::size_t>(starts.back()));
    MPI_Allgatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), starts.data(), MPI_DOUBLE,
                   PETSC_COMM_WORLD);
    return all;
  };
  const std::vector<double> allNodes = gather(nodeRows);
  const std::vector<double> allElements = gather(elementRows);
  const std::vector<double> allBoundaries = gather(boundaryRows);
  nodeRows = {};
  elementRows = {};

  // This process's section copies, by element tag, go to the same elements in the whole model.
  std::unordered_map<int, std::array<Section*, 4>> copies;
  for (const auto& element : elements) {
    std::array<Section*, 4> own{};
    for (int p = 0; p < pointsOf(element.shape); ++p) {
      own[static_cast<std::size_t>(p)] = points[static_cast<std::size_t>(element.firstPoint + p)];
      // The pointers are moved, not copied: a slot is set to null as soon as its section is in the
      // map, so clearing the model below cannot reach the sections that are still to be used.
      points[static_cast<std::size_t>(element.firstPoint + p)] = nullptr;
    }
    copies.emplace(element.tag, own);
  }
  // What the gathered rows do not contain is set aside before the model is emptied and put back
  // afterwards.
  std::vector<std::string> boundaryNames;
  for (const auto& [name, boundary] : boundaries) boundaryNames.push_back(name);
  const double keptFactor = factor;
  const std::string partitioner = layout.partitioner;
  const PhaseFigures keptPhases = phases;
  const SectionLookup source = sectionSource;
  const std::vector<std::string> keptRegions = regions;
  // Everything local goes; the whole model is built in the order of the tags.
  points.clear();
  clear();
  factor = keptFactor;
  sectionSource = source;
  phases = keptPhases;

  std::vector<std::size_t> nodeOrder(allNodes.size() / nodeWidth);
  std::iota(nodeOrder.begin(), nodeOrder.end(), 0);
  // Indices are sorted instead of the wide rows. The order by tag makes the node numbering
  // independent of how the mesh was divided, and a tag occurs once because its owner alone sent
  // it.
  std::sort(nodeOrder.begin(), nodeOrder.end(),
            [&](std::size_t a, std::size_t c) { return allNodes[a * nodeWidth] < allNodes[c * nodeWidth]; });
  const std::size_t total = nodeOrder.size();
  nodes.resize(total);
  imposed.assign(2 * total, 0);
  imposedValue.assign(2 * total, 0.0);
  loads.assign(2 * total, 0.0);
  if (solvedHere) {
    solution.assign(2 * total, 0.0);
    reactionForces.assign(2 * total, 0.0);
    averaged.assign(3 * total, 0.0);
    averagedStrains.assign(3 * total, 0.0);
  }
  for (std::size_t i = 0; i < total; ++i) {
    const double* row = allNodes.data() + nodeOrder[i] * nodeWidth;
    nodes[i] = {static_cast<int>(row[0]), row[1], row[2]};
    nodeByTag.emplace(nodes[i].tag, static_cast<int>(i));
    for (std::size_t d = 0; d < 2; ++d) {
      imposed[2 * i + d] = row[3 + d] != 0 ? 1 : 0;
      imposedValue[2 * i + d] = row[5 + d];
      loads[2 * i + d] = row[7 + d];
    }
    if (solvedHere) {
      for (std::size_t d = 0; d < 2; ++d) solution[2 * i + d] = row[9 + d];
      for (std::size_t d = 0; d < 2; ++d) reactionForces[2 * i + d] = row[11 + d];
      for (std::size_t r = 0; r < 3; ++r) averaged[3 * i + r] = row[13 + r];
      for (std::size_t r = 0; r < 3; ++r) averagedStrains[3 * i + r] = row[16 + r];
    }
  }
  std::vector<std::size_t> elementOrder(allElements.size() / elementWidth);
  std::iota(elementOrder.begin(), elementOrder.end(), 0);
  std::sort(elementOrder.begin(), elementOrder.end(), [&](std::size_t a, std::size_t c) {
    return allElements[a * elementWidth] < allElements[c * elementWidth];
  });
  // The process that held each element is kept as its owner in the whole model. Its section copies
  // are there already, so none has to move.
  std::vector<int> owner(elementOrder.size());
  regions.clear();
  for (std::size_t e = 0; e < elementOrder.size(); ++e) {
    const double* row = allElements.data() + elementOrder[e] * elementWidth;
    ElementData element{};
    element.tag = static_cast<int>(row[0]);
    element.shape = row[1] == 4 ? Shape::quad : Shape::triangle;
    element.sectionTag = static_cast<int>(row[2]);
    element.region = static_cast<int>(row[3]);
    for (int a = 0; a < 4; ++a) {
      // The node tags are looked up in the table filled just above, so the nodes have to be
      // rebuilt before the elements.
      element.nodes[static_cast<std::size_t>(a)] = row[4 + a] < 0 ? -1
                                                                  : nodeByTag.at(static_cast<int>(row[4 + a]));
    }
    element.angle = row[8];
    owner[e] = static_cast<int>(row[9]);
    element.firstPoint = static_cast<int>(points.size());
    const auto kept = copies.find(element.tag);
    for (int p = 0; p < pointsOf(element.shape); ++p)
      points.push_back(kept != copies.end() ? kept->second[static_cast<std::size_t>(p)] : nullptr);
    if (solvedHere) {
      for (int p = 0; p < pointsOf(element.shape); ++p) {
        // The results start at column 10, with 12 values per point: 3 resultants, 3 strains and 6
        // material values. Point 2 begins at column 10 + 24 = 34.
        const double* at = row + 10 + 12 * p;
        pointValues.insert(pointValues.end(), at, at + 3);
        pointStrainValues.insert(pointStrainValues.end(), at + 3, at + 6);
        pointMaterial.insert(pointMaterial.end(), at + 6, at + 12);
      }
    }
    elementByTag.emplace(element.tag, static_cast<int>(elements.size()));
    elements.push_back(element);
  }
  regions = keptRegions;
  // Rows have four entries; the first names the boundary and the second tells a node from an edge.
  // The fourth entry is read for edges alone, since it is just filling in a node's row.
  for (std::size_t k = 0; k + 3 < allBoundaries.size(); k += 4) {
    Boundary& boundary = boundaries[boundaryNames[static_cast<std::size_t>(allBoundaries[k])]];
    const int a = nodeByTag.at(static_cast<int>(allBoundaries[k + 2]));
    if (allBoundaries[k + 1] == 0) {
      boundary.nodes.push_back(a);
    } else {
      const int c = nodeByTag.at(static_cast<int>(allBoundaries[k + 3]));
      boundary.edges.push_back({a, c});
    }
  }
  for (const auto& name : boundaryNames) {
    Boundary& boundary = boundaries[name];
    // The end nodes of the edges are added to the boundary's nodes, and the sort with unique then
    // removes the repeats, so each node is listed once in rising order.
    for (const auto& edge : boundary.edges) boundary.nodes.insert(boundary.nodes.end(), {edge[0], edge[1]});
    std::sort(boundary.nodes.begin(), boundary.nodes.end());
    boundary.nodes.erase(std::unique(boundary.nodes.begin(), boundary.nodes.end()), boundary.nodes.end());
  }
  layoutFrom(std::move(owner), partitioner);
  // The flag was read before the model was emptied and is set again only now, when the result
  // arrays hold the gathered values.
  haveSolution = solvedHere;
}

}  // namespace zdx::membrane
