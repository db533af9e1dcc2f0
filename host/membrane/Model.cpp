/*
 * Keeps a membrane model's nodes, elements, boundaries, constraints and loads in arrays linked by
 * index, and looks up both the model and the results of its solution by tag. Tags are turned into
 * places in those arrays once, on the way in; elements, boundaries and the arrays with two entries
 * per node then use places. The changing methods check their input first and then call
 * invalidate(), so that no result outlives the model it was computed for, and the result getters
 * refuse to answer until there is a solution again. When the model is divided (`spread`), a
 * process has only its own places, so the getters find a value where it is held and pass it
 * through answer() or gatherTags(), which the processes have to reach together.
 */
#include "host/membrane/Model.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <mpi.h>
#include <unordered_set>

#include "host/membrane/Element.h"
#include "host/membrane/Orientation.h"
#include "host/membrane/Parallel.h"
#include "host/process/Watchdog.h"

namespace zdx::membrane {
namespace {

// Seventeen significant digits identify a double exactly, so a message shows the very value that
// was refused.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The deletion goes through the TaggedObject base. A null pointer is accepted and does nothing,
// which clear() and addMesh() need because makePoints() fills the places with null.
void deleteSection(Section* section) { delete static_cast<TaggedObject*>(section); }

// Room for `more` entries after the last, growing the storage geometrically: a model built one
// element at a time grows in amortised constant time, and a mesh is given its room in one step.
template <class T>
void makeRoom(std::vector<T>& items, std::size_t more) {
  // The capacity is never below the size, so the unsigned difference cannot wrap. With 4 items in
  // a capacity of 4, one more reserves max(5, 8) = 8, while a mesh of 100 more reserves max(104,
  // 8) = 104 in one step.
  if (items.capacity() - items.size() >= more) return;
  items.reserve(std::max(items.size() + more, 2 * items.capacity()));
}

}  // namespace

// The points are raw pointers that the model owns, so emptying the vector alone would leak the
// sections.
Model::~Model() { clear(); }

// Reads `Width` consecutive numbers of one node from an array laid out node by node, in a divided
// model. For Width 3 and local node 4 these are entries 12 to 14. The other processes have i = -1,
// for which the slice has no meaning; they take part with a false first argument and receive the
// owner's numbers.
template <int Width>
std::array<double, Width> Model::fromOwner(int nodeTag, const std::vector<double>& values) const {
  const int i = ownedNode(nodeTag);
  const auto v = answer(
      i >= 0,
      [&] {
        const auto at = static_cast<std::size_t>(Width * i);
        return std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(at),
                                   values.begin() + static_cast<std::ptrdiff_t>(at + Width));
      },
      "no node with tag " + std::to_string(nodeTag));
  std::array<double, Width> out{};
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

// The counterpart of fromOwner() for integration points: three numbers, starting `offset` into the
// `stride` numbers of the point. Point place 10 with stride 6 and offset 3 gives entries 63 to 65.
// The process holding the element also has pointIndex() check the point's number and that there is
// a solution.
std::array<double, 3> Model::atPoint(int elementTag, int point, const std::vector<double>& values, int stride,
                                     int offset) const {
  const int e = localElement(elementTag);
  const auto v = answer(
      e >= 0,
      [&] {
        const std::size_t at = static_cast<std::size_t>(stride) * pointIndex(elementTag, point) +
                               static_cast<std::size_t>(offset);
        return std::vector<double>{values[at], values[at + 1], values[at + 2]};
      },
      "no element with tag " + std::to_string(elementTag));
  return {v[0], v[1], v[2]};
}

// Returns the model to empty. The sections must be deleted before `points` is emptied, as it holds
// the pointers to them, and the load factor goes back to 1 with the loads.
void Model::clear() {
  releasePlex();
  for (Section* point : points) deleteSection(point);
  points.clear();
  nodes.clear();
  nodeByTag.clear();
  elements.clear();
  elementByTag.clear();
  regions.clear();
  boundaries.clear();
  imposed.clear();
  imposedValue.clear();
  loads.clear();
  layout = Distribution{};
  factor = 1;
  invalidate();
}

// Drops everything computed from the model but leaves its definition and its distribution alone. A
// change of loads or constraints needs nothing more; a change of the mesh must also set
// layout.current to false, as addNode() does.
void Model::invalidate() {
  haveSolution = false;
  solution.clear();
  reactionForces.clear();
  pointValues.clear();
  averaged.clear();
  frequencies.clear();
  modeShapes.clear();
  pointStrainValues.clear();
  averagedStrains.clear();
  pointMaterial.clear();
}

// Gives the node's place in `nodes`, from which its entries in the two-per-node arrays follow as 2
// i and 2 i + 1; `what` only words the message. It throws for a tag this process lacks, so divided
// paths use ownedNode() or localNodes() instead, where absence is an ordinary case.
int Model::nodeIndex(int tag, const char* what) const {
  const auto found = nodeByTag.find(tag);
  if (found == nodeByTag.end()) throw ModelError(std::string("no ") + what + " with tag " + std::to_string(tag));
  return found->second;
}

int Model::elementIndex(int tag) const {
  const auto found = elementByTag.find(tag);
  if (found == elementByTag.end()) throw ModelError("no element with tag " + std::to_string(tag));
  return found->second;
}

// Finds the region or appends it. Regions are only appended until clear(), so an index stored in
// an element stays valid. The empty name stands for elements without a region and takes a place
// like the others.
int Model::regionIndex(const std::string& name) {
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i] == name) return static_cast<int>(i);
  }
  regions.push_back(name);
  return static_cast<int>(regions.size() - 1);
}

void Model::addNode(int tag, double x, double y) {
  replicate();
  if (!std::isfinite(x) || !std::isfinite(y)) {
    throw ModelError("node " + std::to_string(tag) + ": the coordinates must be finite");
  }
  if (nodeByTag.count(tag) != 0) throw ModelError("a node with tag " + std::to_string(tag) + " already exists");
  invalidate();
  layout.current = false;
  // The place is taken before the push, so it is the index the new node is about to get.
  nodeByTag.emplace(tag, static_cast<int>(nodes.size()));
  nodes.push_back({tag, x, y});
  // Two entries per node, x then y. Growing them with every node keeps 2 i + 1 in range, and the
  // new unknowns start free and without load.
  imposed.resize(2 * nodes.size(), 0);
  imposedValue.resize(2 * nodes.size(), 0.0);
  loads.resize(2 * nodes.size(), 0.0);
}

// Checks the corners of one element, given as places in `nodes`, of which only the first
// nodesOf(shape) are read.
void Model::checkElement(int tag, Shape shape, const std::array<int, 4>& at) const {
  std::array<double, 4> x{};
  std::array<double, 4> y{};
  const int n = nodesOf(shape);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < a; ++b) {
      if (at[static_cast<std::size_t>(a)] == at[static_cast<std::size_t>(b)]) {
        throw ModelError("element " + std::to_string(tag) + " names node " +
                         std::to_string(nodes[static_cast<std::size_t>(at[static_cast<std::size_t>(a)])].tag) +
                         " twice");
      }
    }
    x[static_cast<std::size_t>(a)] = nodes[static_cast<std::size_t>(at[static_cast<std::size_t>(a)])].x;
    y[static_cast<std::size_t>(a)] = nodes[static_cast<std::size_t>(at[static_cast<std::size_t>(a)])].y;
  }
  // Written as a negated comparison so that a NaN is refused as well; `<= 0` would let it through.
  if (!(smallestJacobian(shape, x, y) > 0)) {
    throw ModelError("element " + std::to_string(tag) + " has zero or negative area (or is not convex): " +
                     "its nodes must run counter-clockwise around a positive area");
  }
}

// Checks the section and reserves null places for the element's points at the end of `points`.
// Nothing is changed until both checks have passed. The lookup given last is the one kept for
// making the copies.
void Model::makePoints(int elementTag, Shape shape, int sectionTag, const SectionLookup& sections) {
  Section* original = sections ? sections(sectionTag) : nullptr;
  if (original == nullptr) {
    throw ModelError("element " + std::to_string(elementTag) + " refers to section " + std::to_string(sectionTag) +
                     ", which does not exist");
  }
  if (original->getComponentCount() < 3) {
    throw ModelError("element " + std::to_string(elementTag) + ": section " + std::to_string(sectionTag) +
                     " has fewer than the three membrane components");
  }
  // The copies themselves are made when the model is distributed, by the process that evaluates
  // the element (distribute).
  sectionSource = sections;
  layout.current = false;
  // Even empty, the places must be there in the order of the elements, because each element finds
  // its sections and its results by its firstPoint.
  points.insert(points.end(), static_cast<std::size_t>(pointsOf(shape)), nullptr);
}

void Model::addElement(int tag, Shape shape, int sectionTag, const std::vector<int>& nodeTags,
                       const SectionLookup& sections, double angle) {
  replicate();
  checkAngle(angle, "element " + std::to_string(tag));
  const int n = nodesOf(shape);
  if (static_cast<int>(nodeTags.size()) != n) {
    throw ModelError("element " + std::to_string(tag) + ": a " + (shape == Shape::quad ? "quad" : "triangle") +
                     " has " + std::to_string(n) + " nodes, not " + std::to_string(nodeTags.size()));
  }
  if (elementByTag.count(tag) != 0) {
    throw ModelError("an element with tag " + std::to_string(tag) + " already exists");
  }
  // A triangle uses three places and leaves the fourth at -1.
  std::array<int, 4> at{-1, -1, -1, -1};
  for (int a = 0; a < n; ++a) {
    const auto found = nodeByTag.find(nodeTags[static_cast<std::size_t>(a)]);
    if (found == nodeByTag.end()) {
      throw ModelError("element " + std::to_string(tag) + " refers to node " +
                       std::to_string(nodeTags[static_cast<std::size_t>(a)]) + ", which does not exist");
    }
    at[static_cast<std::size_t>(a)] = found->second;
  }
  // Must follow the loop above, since it reads the coordinates through the places found there.
  checkElement(tag, shape, at);
  // The room first, so that nothing below fails once the copies' places are made.
  makeRoom(elements, 1);
  makeRoom(points, 4);
  makePoints(tag, shape, sectionTag, sections);
  invalidate();
  // makePoints() has just appended this element's points, so its first one is found by counting
  // back from the end.
  const int firstPoint = static_cast<int>(points.size()) - pointsOf(shape);
  elementByTag.emplace(tag, static_cast<int>(elements.size()));
  elements.push_back({tag, shape, sectionTag, regionIndex(""), at, firstPoint, angle});
  assert(firstPoint >= 0 && points.size() == static_cast<std::size_t>(firstPoint + pointsOf(shape)) &&
         "an element's integration points are the last ones made, one section copy each");
}

// Adds a whole part or nothing. The part's elements, boundaries and edges name nodes by their
// place in part.nodes, not by tag, and those places must lie within it. They are shifted by the
// number of nodes already in the model when stored.
void Model::addMesh(const MeshPart& part, const SectionLookup& sections) {
  replicate();
  // Everything is checked before anything is added. Tags that ascend through the part (as a
  // generator's and most files' do) cannot repeat within it: only other parts need a set of them.
  const auto ascending = [](const auto& items) {
    return std::adjacent_find(items.begin(), items.end(),
                              [](const auto& a, const auto& b) { return a.tag >= b.tag; }) == items.end();
  };
  const bool nodesAscend = ascending(part.nodes);
  const bool elementsAscend = ascending(part.elements);
  std::unordered_set<int> newNodes;
  for (const auto& node : part.nodes) {
    if (!std::isfinite(node.x) || !std::isfinite(node.y)) {
      throw ModelError("node " + std::to_string(node.tag) + ": the coordinates must be finite");
    }
    // The set is touched only when the tags do not ascend; insert() then reports a tag already
    // seen in this part through `second`. The first test covers the nodes the model already has.
    if (nodeByTag.count(node.tag) != 0 || (!nodesAscend && !newNodes.insert(node.tag).second)) {
      throw ModelError("a node with tag " + std::to_string(node.tag) + " already exists");
    }
  }
  std::unordered_set<int> newElements;
  std::vector<std::array<int, 4>> corners(part.elements.size());
  for (std::size_t e = 0; e < part.elements.size(); ++e) {
    const auto& element = part.elements[e];
    if (elementByTag.count(element.tag) != 0 || (!elementsAscend && !newElements.insert(element.tag).second)) {
      throw ModelError("an element with tag " + std::to_string(element.tag) + " already exists");
    }
    checkAngle(element.angle, "element " + std::to_string(element.tag));
    if (sections == nullptr || sections(element.sectionTag) == nullptr) {
      throw ModelError("element " + std::to_string(element.tag) + " refers to section " +
                       std::to_string(element.sectionTag) + ", which does not exist");
    }
    const int n = nodesOf(element.shape);
    std::array<double, 4> x{};
    std::array<double, 4> y{};
    std::array<int, 4> at = element.nodes;
    for (int a = 0; a < n; ++a) {
      const auto& node = part.nodes[static_cast<std::size_t>(at[static_cast<std::size_t>(a)])];
      x[static_cast<std::size_t>(a)] = node.x;
      y[static_cast<std::size_t>(a)] = node.y;
    }
    // Reversing the corners turns a clockwise element round: 0, 1, 2, 3 becomes 3, 2, 1, 0. The
    // coordinates are reversed with them so that the next check measures the new order. An element
    // that is flat or not convex fails in both directions and is refused there.
    if (part.turnClockwise && !(smallestJacobian(element.shape, x, y) > 0)) {
      std::reverse(at.begin(), at.begin() + n);
      std::reverse(x.begin(), x.begin() + n);
      std::reverse(y.begin(), y.begin() + n);
    }
    if (!(smallestJacobian(element.shape, x, y) > 0)) {
      throw ModelError("element " + std::to_string(element.tag) +
                       " has zero or negative area (or is not convex): its nodes must run "
                       "counter-clockwise around a positive area");
    }
    // The part is const, so the possibly turned order is kept here for the second pass.
    corners[e] = at;
  }
  for (const auto& boundary : part.boundaries) {
    if (boundary.name.empty()) throw ModelError("a boundary has no name");
    // A boundary's name must be new to the model, whereas a region's name may exist already: its
    // elements then join that region.
    if (boundaries.count(boundary.name) != 0) {
      throw ModelError("a boundary named \"" + boundary.name + "\" already exists");
    }
  }

  // The section copies first: the one step that can fail now. Each array gets its room at once,
  // without the copies a growth element by element leaves behind.
  std::size_t newPoints = 0;
  for (const auto& element : part.elements) newPoints += static_cast<std::size_t>(pointsOf(element.shape));
  makeRoom(points, newPoints);
  makeRoom(nodes, part.nodes.size());
  makeRoom(elements, part.elements.size());
  const std::size_t pointsBefore = points.size();
  // A section with fewer than three components is only found out in makePoints(), after earlier
  // elements have taken their places. Cutting `points` back to its old size keeps the later
  // firstPoint numbers right; nodes and elements are still untouched at this stage.
  try {
    for (const auto& element : part.elements) makePoints(element.tag, element.shape, element.sectionTag, sections);
  } catch (...) {
    for (std::size_t i = pointsBefore; i < points.size(); ++i) deleteSection(points[i]);
    points.resize(pointsBefore);
    throw;
  }
  invalidate();
  layout.current = false;
  // The shift from the part's node places to the model's: with 10 nodes already present, the
  // part's node 2 becomes 12. It must be read before the nodes are appended.
  const int nodeBase = static_cast<int>(nodes.size());
  for (const auto& node : part.nodes) {
    nodeByTag.emplace(node.tag, static_cast<int>(nodes.size()));
    nodes.push_back({node.tag, node.x, node.y});
  }
  imposed.resize(2 * nodes.size(), 0);
  imposedValue.resize(2 * nodes.size(), 0.0);
  loads.resize(2 * nodes.size(), 0.0);
  // Translates the part's region numbers into the model's. A number outside the part's list, such
  // as -1, puts the element in the unnamed region.
  std::vector<int> regionOf;
  for (const auto& name : part.regions) regionOf.push_back(regionIndex(name));
  int firstPoint = static_cast<int>(pointsBefore);
  for (std::size_t e = 0; e < part.elements.size(); ++e) {
    const auto& element = part.elements[e];
    std::array<int, 4> at = corners[e];
    // Only the corners in use are shifted; a triangle's fourth entry stays as the part gave it.
    for (int a = 0; a < nodesOf(element.shape); ++a) at[static_cast<std::size_t>(a)] += nodeBase;
    const int region = element.region >= 0 && element.region < static_cast<int>(regionOf.size())
                           ? regionOf[static_cast<std::size_t>(element.region)]
                           : regionIndex("");
    elementByTag.emplace(element.tag, static_cast<int>(elements.size()));
    elements.push_back({element.tag, element.shape, element.sectionTag, region, at, firstPoint, element.angle});
    firstPoint += pointsOf(element.shape);
  }
  for (const auto& boundary : part.boundaries) {
    Boundary& made = boundaries[boundary.name];
    for (const int node : boundary.nodes) made.nodes.push_back(node + nodeBase);
    for (const auto& edge : boundary.edges) {
      made.edges.push_back({edge[0] + nodeBase, edge[1] + nodeBase});
      made.nodes.push_back(edge[0] + nodeBase);
      made.nodes.push_back(edge[1] + nodeBase);
    }
    // Neighbouring edges share a node: edges (0, 1) and (1, 2) push 0, 1, 1, 2. unique() removes
    // only adjacent repeats, hence the sort, and the boundary lists each node once, ordered by
    // place rather than by tag.
    std::sort(made.nodes.begin(), made.nodes.end());
    made.nodes.erase(std::unique(made.nodes.begin(), made.nodes.end()), made.nodes.end());
  }
}

// `direction` is 0 for x and 1 for y and must be one of these, as any other value would reach
// another node's entries. Imposing the same unknown again replaces its value.
void Model::impose(const std::vector<int>& nodeTags, int direction, double value) {
  if (!std::isfinite(value)) throw ModelError("an imposed displacement must be finite, not " + number(value));
  std::vector<int> at;
  if (spread) {
    // Every process that holds a node sets it (its owner for the solve, the others for the
    // recovery of the imposed values).
    at = localNodes(nodeTags);
    // localNodes() marks a node this process does not hold with -1, which must not be used as an
    // index below.
    at.erase(std::remove(at.begin(), at.end(), -1), at.end());
  } else {
    // All tags are resolved before anything is set, so an unknown one leaves the constraints and
    // the solution as they were.
    for (const int tag : nodeTags) at.push_back(nodeIndex(tag));
  }
  invalidate();
  for (const int node : at) {
    imposed[static_cast<std::size_t>(2 * node + direction)] = 1;
    imposedValue[static_cast<std::size_t>(2 * node + direction)] = value;
  }
}

// Loads on the same node add up, unlike imposed displacements.
void Model::addNodalLoad(int nodeTag, double fx, double fy) {
  if (!std::isfinite(fx) || !std::isfinite(fy)) throw ModelError("a load must be finite");
  if (spread) {
    // Added once, by the node's owner.
    const int here = localNodes({nodeTag})[0];
    // Runs on every process, also where the node is absent, so that all of them agree that there
    // is no solution any more.
    invalidate();
    if (here >= 0 && layout.nodeOwner[static_cast<std::size_t>(here)] == layout.rank) {
      loads[static_cast<std::size_t>(2 * here)] += fx;
      loads[static_cast<std::size_t>(2 * here + 1)] += fy;
    }
    return;
  }
  const int node = nodeIndex(nodeTag);
  invalidate();
  loads[static_cast<std::size_t>(2 * node)] += fx;
  loads[static_cast<std::size_t>(2 * node + 1)] += fy;
}

// Turns a traction per unit length into nodal loads, added to those already there.
void Model::addTraction(const std::string& boundary, double tx, double ty) {
  if (!std::isfinite(tx) || !std::isfinite(ty)) throw ModelError("a traction must be finite");
  const auto found = boundaries.find(boundary);
  if (found == boundaries.end()) throw ModelError("no boundary named \"" + boundary + "\"");
  unsigned long long edges = found->second.edges.size();
  // A divided boundary's edges are each on the process that holds their element.
  if (spread) {
    const process::CollectivePhase phase("a count of the processes");
    // Without the sum, a process that holds none of the boundary's edges would throw on its own
    // while the others went on.
    MPI_Allreduce(MPI_IN_PLACE, &edges, 1, MPI_UNSIGNED_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  }
  if (edges == 0) throw ModelError("the boundary \"" + boundary + "\" has no edges");
  invalidate();
  // A uniform traction on a straight two-node edge: half of the edge's force at each end.
  for (const auto& edge : found->second.edges) {
    const auto& a = nodes[static_cast<std::size_t>(edge[0])];
    const auto& b = nodes[static_cast<std::size_t>(edge[1])];
    // An edge from (0, 0) to (3, 4) has length 5 and half 2.5, so tx = 2 adds 5 in x at each end,
    // 10 in all. A node between two edges collects a share from both.
    const double half = 0.5 * std::hypot(b.x - a.x, b.y - a.y);
    for (const int node : edge) {
      loads[static_cast<std::size_t>(2 * node)] += tx * half;
      loads[static_cast<std::size_t>(2 * node + 1)] += ty * half;
    }
  }
}

// Gives -1 both for a node this process does not have and for one it holds but another process
// owns, so that a shared node is answered for by its owner alone. It needs layout.nodeOwner to be
// filled.
int Model::ownedNode(int tag) const {
  const auto found = nodeByTag.find(tag);
  if (found == nodeByTag.end() || layout.nodeOwner[static_cast<std::size_t>(found->second)] != layout.rank)
    return -1;
  return found->second;
}

// Returns -1 where elementIndex() would throw: in a divided model most lookups may miss locally,
// and the process must still go on to the common answer().
int Model::localElement(int tag) const {
  const auto found = elementByTag.find(tag);
  return found == elementByTag.end() ? -1 : found->second;
}

// In a divided model each process contributes the nodes it owns, not all it holds, so that shared
// nodes are not listed twice.
std::vector<int> Model::nodeTags() const {
  if (spread) {
    std::vector<int> own;
    own.reserve(layout.ownNodes.size());
    for (const int i : layout.ownNodes) own.push_back(nodes[static_cast<std::size_t>(i)].tag);
    return gatherTags(own);
  }
  std::vector<int> tags;
  tags.reserve(nodes.size());
  for (const auto& node : nodes) tags.push_back(node.tag);
  return tags;
}

std::vector<int> Model::boundaryNodeTags(const std::string& boundary) const {
  const auto found = boundaries.find(boundary);
  if (found == boundaries.end()) throw ModelError("no boundary named \"" + boundary + "\"");
  std::vector<int> tags;
  for (const int node : found->second.nodes) {
    // The same rule as in nodeTags(): a boundary node held by several processes is reported by its
    // owner.
    if (!spread || layout.nodeOwner[static_cast<std::size_t>(node)] == layout.rank)
      tags.push_back(nodes[static_cast<std::size_t>(node)].tag);
  }
  return spread ? gatherTags(tags) : tags;
}

std::vector<int> Model::elementTags() const {
  std::vector<int> tags;
  tags.reserve(elements.size());
  for (const auto& element : elements) tags.push_back(element.tag);
  return spread ? gatherTags(tags) : tags;
}

// Searches for itself instead of calling regionIndex(), which would create a region for a misspelt
// name.
std::vector<int> Model::regionElementTags(const std::string& region) const {
  int index = -1;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i] == region) index = static_cast<int>(i);
  }
  if (index < 0) throw ModelError("no region named \"" + region + "\"");
  std::vector<int> tags;
  for (const auto& element : elements) {
    if (element.region == index) tags.push_back(element.tag);
  }
  return spread ? gatherTags(tags) : tags;
}

std::vector<std::string> Model::boundaryNames() const {
  std::vector<std::string> names;
  for (const auto& [name, boundary] : boundaries) names.push_back(name);
  return names;
}

std::vector<std::string> Model::regionNames() const {
  std::vector<std::string> names;
  for (const auto& name : regions) {
    // The empty name is the place of elements without a region and is not shown as one.
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Unlike the result getters this needs no solution, since the coordinates belong to the model
// itself.
std::array<double, 2> Model::coordinates(int nodeTag) const {
  if (spread) {
    const int i = ownedNode(nodeTag);
    const auto v = answer(
        i >= 0,
        [&] {
          return std::vector<double>{nodes[static_cast<std::size_t>(i)].x, nodes[static_cast<std::size_t>(i)].y};
        },
        "no node with tag " + std::to_string(nodeTag));
    return {v[0], v[1]};
  }
  const auto& node = nodes[static_cast<std::size_t>(nodeIndex(nodeTag))];
  return {node.x, node.y};
}

namespace {
void requireSolution(bool have) {
  if (!have) throw ModelError("there is no solution of the model as it is now; run \"model solve\" first");
}
}  // namespace

std::array<double, 2> Model::displacement(int nodeTag) const {
  // Checked ahead of the branch, so that without a solution the call ends before any exchange
  // between processes begins.
  requireSolution(haveSolution);
  if (spread) return fromOwner<2>(nodeTag, solution);
  const auto at = static_cast<std::size_t>(nodeIndex(nodeTag));
  return {solution[2 * at], solution[2 * at + 1]};
}

std::array<double, 2> Model::reaction(int nodeTag) const {
  requireSolution(haveSolution);
  if (spread) return fromOwner<2>(nodeTag, reactionForces);
  const auto at = static_cast<std::size_t>(nodeIndex(nodeTag));
  return {reactionForces[2 * at], reactionForces[2 * at + 1]};
}

int Model::pointCount(int elementTag) const {
  if (spread) {
    const int e = localElement(elementTag);
    // answer() carries doubles, so the count travels as one; a number this small is exact in it.
    return static_cast<int>(answer(
        e >= 0,
        [&] {
          return std::vector<double>{static_cast<double>(pointsOf(elements[static_cast<std::size_t>(e)].shape))};
        },
        "no element with tag " + std::to_string(elementTag))[0]);
  }
  return pointsOf(elements[static_cast<std::size_t>(elementIndex(elementTag))].shape);
}

// Gives the point's place among all points, which the callers multiply by the numbers stored per
// point. The missing solution is reported last, after a wrong tag or point number, and checking it
// here is why the point getters do not call requireSolution() themselves.
std::size_t Model::pointIndex(int elementTag, int point) const {
  const auto& element = elements[static_cast<std::size_t>(elementIndex(elementTag))];
  const int count = pointsOf(element.shape);
  if (point < 0 || point >= count) {
    throw ModelError("element " + std::to_string(elementTag) + " has integration points 0 to " +
                     std::to_string(count - 1) + ", not " + std::to_string(point));
  }
  requireSolution(haveSolution);
  return static_cast<std::size_t>(element.firstPoint + point);
}

std::array<double, 3> Model::pointResultant(int elementTag, int point) const {
  if (spread) return atPoint(elementTag, point, pointValues, 3, 0);
  const std::size_t at = 3 * pointIndex(elementTag, point);
  assert(at + 2 < pointValues.size() && "three resultants per integration point");
  return {pointValues[at], pointValues[at + 1], pointValues[at + 2]};
}

std::array<double, 3> Model::pointStrain(int elementTag, int point) const {
  if (spread) return atPoint(elementTag, point, pointStrainValues, 3, 0);
  const std::size_t at = 3 * pointIndex(elementTag, point);
  return {pointStrainValues[at], pointStrainValues[at + 1], pointStrainValues[at + 2]};
}

// Each point has six numbers in `pointMaterial`, the three strains and then the three resultants.
// For point place 2 the strains are entries 12 to 14 and the resultants 15 to 17.
std::array<double, 3> Model::pointMaterialStrain(int elementTag, int point) const {
  if (spread) return atPoint(elementTag, point, pointMaterial, 6, 0);
  const std::size_t at = 6 * pointIndex(elementTag, point);
  return {pointMaterial[at], pointMaterial[at + 1], pointMaterial[at + 2]};
}

std::array<double, 3> Model::pointMaterialResultant(int elementTag, int point) const {
  if (spread) return atPoint(elementTag, point, pointMaterial, 6, 3);
  const std::size_t at = 6 * pointIndex(elementTag, point) + 3;
  return {pointMaterial[at], pointMaterial[at + 1], pointMaterial[at + 2]};
}

std::array<double, 3> Model::nodeStrain(int nodeTag) const {
  requireSolution(haveSolution);
  if (spread) return fromOwner<3>(nodeTag, averagedStrains);
  const auto at = static_cast<std::size_t>(3 * nodeIndex(nodeTag));
  return {averagedStrains[at], averagedStrains[at + 1], averagedStrains[at + 2]};
}

void Model::setAngle(int elementTag, double degrees) {
  checkAngle(degrees, "element " + std::to_string(elementTag));
  if (spread) {
    const int e = localElement(elementTag);
    // No value is wanted here, hence the empty vector: the call is made for its refusal of a tag
    // that no process holds, before anything is changed.
    answer(
        e >= 0, [] { return std::vector<double>{}; }, "no element with tag " + std::to_string(elementTag));
    invalidate();
    if (e >= 0) elements[static_cast<std::size_t>(e)].angle = degrees;
    // Counted afresh over the elements, because setting an angle to zero may have removed the last
    // one. The maximum of the zeros and ones is 1 if any process has an angled element.
    int angled = 0;
    for (const auto& element : elements) angled = angled || element.angle != 0;
    {
      const process::CollectivePhase phase("a count of the processes");
      MPI_Allreduce(MPI_IN_PLACE, &angled, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    }
    // Stored so that anyAngle() can answer in a divided model without communication.
    wholeAnyAngle = angled != 0;
    return;
  }
  // The lookup comes before invalidate(), so an unknown tag does not cost the solution.
  auto& element = elements[static_cast<std::size_t>(elementIndex(elementTag))];
  invalidate();
  element.angle = degrees;
}

double Model::angle(int elementTag) const {
  if (spread) {
    const int e = localElement(elementTag);
    return answer(
        e >= 0, [&] { return std::vector<double>{elements[static_cast<std::size_t>(e)].angle}; },
        "no element with tag " + std::to_string(elementTag))[0];
  }
  return elements[static_cast<std::size_t>(elementIndex(elementTag))].angle;
}

bool Model::anyAngle() const {
  if (spread) return wholeAnyAngle;
  for (const auto& element : elements) {
    if (element.angle != 0) return true;
  }
  return false;
}

// The factor is kept apart from the loads, which stay as they were given, so setting it again
// replaces it and does not multiply up.
void Model::setLoadFactor(double value) {
  if (!std::isfinite(value)) throw ModelError("a load factor must be finite, not " + number(value));
  invalidate();
  factor = value;
}

// The averaged values hold three numbers per node, so node place 5 has entries 15 to 17, against
// two per node in the solution.
std::array<double, 3> Model::nodeResultant(int nodeTag) const {
  requireSolution(haveSolution);
  if (spread) return fromOwner<3>(nodeTag, averaged);
  const auto at = static_cast<std::size_t>(3 * nodeIndex(nodeTag));
  return {averaged[at], averaged[at + 1], averaged[at + 2]};
}

}  // namespace zdx::membrane
