// A linear static plane-stress membrane model: nodes with two displacement components, 4-node
// quadrilaterals (2 x 2 Gauss points) and 3-node triangles (one point), each integration point
// holding its own copy of a section, supports, loads, and the results of the last solve.
//
// The engine knows sections only through the host's view of their operation tables
// (host/PluginInterfaces.h) and knows nothing of Tcl. Its phases are separate functions, in the
// order a solve runs them: numbering (numberUnknowns), assembly (assemble), the linear solve
// (solveSystem, in Solve.cpp) and recovery of the results (recover); output is in Output.h. The
// front ends reach it through the session's ModelEngine (host/session/ModelEngine.h), implemented
// in the analysis library (host/analysis).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/membrane/Distribution.h"
#include "host/membrane/Dynamics.h"
#include "host/membrane/TagIndex.h"

namespace zdx::membrane {

// Every failure of the engine: the whole reason, without the name of the command that asked.
// Thrown inside the analysis library and caught by the front ends, so its type is one across
// the shared objects (default visibility).
class __attribute__((visibility("default"))) ModelError : public std::runtime_error {
 public:
  explicit ModelError(const std::string& message) : std::runtime_error(message) {}
};

enum class Shape { quad, triangle };

// Gives the section stored under a tag, or null.
using SectionLookup = std::function<Section*(int tag)>;

// A mesh not yet part of a model: what a mesh generator or a mesh file gives. Node and element
// indices refer to the vectors here; the model checks it whole before taking any of it.
struct MeshPart {
  struct Node {
    int tag;
    double x, y;
  };
  struct Element {
    int tag;
    Shape shape;
    int sectionTag;
    std::array<int, 4> nodes;  // indices into `nodes`; the fourth unused for a triangle
    int region;                // index into `regions`
    double angle;              // fibre angle, degrees (Orientation.h)
  };
  struct Boundary {
    std::string name;
    std::vector<int> nodes;                 // indices into `nodes`
    std::vector<std::array<int, 2>> edges;  // two-node edges, indices into `nodes`
  };
  std::vector<Node> nodes;
  std::vector<Element> elements;
  std::vector<std::string> regions;
  std::vector<Boundary> boundaries;
  // Elements that run clockwise are turned round instead of refused (mesh files orient their
  // elements by the normal of the surface they mesh).
  bool turnClockwise = false;
};

// The time and the peak resident memory of each phase of the last solve.
struct PhaseFigures {
  double distributeSeconds = 0;  // partitioning, numbering and the section copies
  double numberSeconds = 0, assembleSeconds = 0, solveSeconds = 0, recoverSeconds = 0;
  long peakKilobytes = 0;  // of the process, after the solve
  int iterations = 0;
  std::string solver;
  int processes = 1;
  std::string partitioner;
};

// How to solve: a direct sparse Cholesky factorisation or conjugate gradients with algebraic
// multigrid; PETSc's own options (-ksp_type, -pc_type, ...) given here or on the command line
// override either. Unless one is asked for, a model of fewer than 10^4 nodes is factorised and a
// larger one uses multigrid (to a relative residual of 1e-13), whose time and memory grow in
// proportion to the model and whose work divides among the processes.
struct SolveSettings {
  enum class Method { automatic, direct, multigrid } method = Method::automatic;
  std::string petscOptions;
};

class Model {
 public:
  Model() = default;
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Deletes every section copy and forgets everything.
  void clear();

  void addNode(int tag, double x, double y);
  // `nodeTags` of 4 (quad) or 3 (triangle) nodes, counter-clockwise.
  void addElement(int tag, Shape shape, int sectionTag, const std::vector<int>& nodeTags,
                  const SectionLookup& sections, double angle = 0);
  // Checks the whole part (tags, sections, areas, names), then adds it, or adds nothing.
  void addMesh(const MeshPart& part, const SectionLookup& sections);

  // Collective, on several processes and an empty model: the mesh made distributed (Plex.cpp).
  // Each process makes a contiguous block of the structured cells (structuredMesh's tags,
  // regions and boundaries), PETSc's partitioner places them and DMPlexDistribute moves them, so
  // that every process holds only its own elements and the nodes they touch. On one process, or
  // when the model is not empty, these are addMesh.
  void addStructuredMesh(const std::string& name, int sectionTag, const std::array<double, 8>& corners, int nx,
                         int ny, bool triangles, int firstNode, int firstElement, double angle,
                         const SectionLookup& sections);
  // The same for a mesh that process 0 alone has read (`part` is empty on the others); process
  // 0 checks it whole, as addMesh does, before it is distributed.
  void addMeshFromFirst(const MeshPart& part, const SectionLookup& sections);
  // Whether this process holds only its part of the mesh (several processes, a mesh made by
  // addStructuredMesh or addMeshFromFirst); every query of one node or element is then
  // collective, answered by the process that owns it.
  bool divided() const { return spread; }
  // Whether a mesh added now would be divided: several processes and an empty model.
  bool canDivide() const;
  // Collective: the whole model on every process, as if it had been built there (the elements
  // stay with the processes that held them, their section copies and the results with them).
  // Adding to a divided model (hand-made nodes and elements, a second mesh) calls it first.
  // Nothing when not divided.
  void replicate();
  // This process's elements and the nodes they touch (its own and its neighbours').
  std::size_t localElementCount() const { return elements.size(); }
  std::size_t localNodeCount() const { return nodes.size(); }

  // The fibre angle of an element (degrees, counter-clockwise from x to material direction 1);
  // setting it forgets the solution.
  void setAngle(int elementTag, double degrees);
  double angle(int elementTag) const;
  // Whether any element has an angle other than zero.
  bool anyAngle() const;

  // The factor of every load and imposed displacement in the next solve (1 unless a series of
  // load steps sets it).
  void setLoadFactor(double factor);
  double loadFactor() const { return factor; }

  // Supports: direction 0 (x) or 1 (y) of the nodes fixed at `value`.
  void impose(const std::vector<int>& nodeTags, int direction, double value);
  void addNodalLoad(int nodeTag, double fx, double fy);
  // A uniform traction (force per unit length of the edge) on every edge of a boundary, as
  // consistent nodal forces.
  void addTraction(const std::string& boundary, double tx, double ty);

  std::vector<int> nodeTags() const;
  std::vector<int> boundaryNodeTags(const std::string& boundary) const;
  std::vector<int> elementTags() const;
  std::vector<int> regionElementTags(const std::string& region) const;
  std::vector<std::string> boundaryNames() const;
  std::vector<std::string> regionNames() const;
  std::array<double, 2> coordinates(int nodeTag) const;

  // Told when each phase of a long solve has ended ("assembled in 1.49 s").
  using Progress = std::function<void(const std::string&)>;
  // Numbers, assembles, solves, recovers the resultants and commits every section copy.
  void solve(const SolveSettings& settings, const Progress& progress = nullptr);

  bool solved() const { return haveSolution; }
  std::array<double, 2> displacement(int nodeTag) const;
  std::array<double, 2> reaction(int nodeTag) const;
  // N11 N22 N12 at one integration point (0-based), or averaged at a node.
  std::array<double, 3> pointResultant(int elementTag, int point) const;
  int pointCount(int elementTag) const;
  std::array<double, 3> nodeResultant(int nodeTag) const;
  // eps11 eps22 gamma12 (global axes, engineering shear) at a point, or averaged at a node.
  std::array<double, 3> pointStrain(int elementTag, int point) const;
  std::array<double, 3> nodeStrain(int nodeTag) const;
  // In the element's material axes, as its sections saw and answered them: eps1 eps2 gamma12
  // and N1 N2 N12 (the same as the global ones for an angle of zero).
  std::array<double, 3> pointMaterialStrain(int elementTag, int point) const;
  std::array<double, 3> pointMaterialResultant(int elementTag, int point) const;
  const PhaseFigures& figures() const { return phases; }
  std::size_t unknownCount() const { return 2 * nodeCount(); }
  std::size_t nodeCount() const { return spread ? wholeNodes : nodes.size(); }
  std::size_t elementCount() const { return spread ? wholeElements : elements.size(); }
  std::size_t integrationPointCount() const { return spread ? wholePoints : points.size(); }

  // Read access for output.
  struct NodeData {
    int tag;
    double x, y;
  };
  struct ElementData {
    int tag;
    Shape shape;
    int sectionTag;
    int region;
    std::array<int, 4> nodes;  // node indices
    int firstPoint;            // index of its first integration point
    double angle;              // fibre angle, degrees
  };
  const std::vector<NodeData>& nodeData() const { return nodes; }
  const std::vector<ElementData>& elementData() const { return elements; }
  const std::vector<std::string>& regionList() const { return regions; }
  const std::vector<double>& displacements() const { return solution; }
  const std::vector<double>& reactions() const { return reactionForces; }
  const std::vector<double>& nodalResultants() const { return averaged; }        // 3 per node
  const std::vector<double>& pointResultants() const { return pointValues; }     // 3 per point
  const std::vector<double>& pointStrains() const { return pointStrainValues; }  // 3 per point
  const std::vector<double>& nodalStrains() const { return averagedStrains; }    // 3 per node
  // eps1 eps2 gamma12 N1 N2 N12 in the material axes, 6 per point.
  const std::vector<double>& pointMaterialValues() const { return pointMaterial; }
  // Which process evaluates each element and owns each node (all 0 on one process); current
  // once a solve has divided the model as it is now.
  const Distribution& distribution() const { return layout; }

  // The phases of a solve, one by one (solve runs them in this order; System.h holds the
  // PETSc objects they pass along).
  struct System;
  // Collective: partitions the elements among the processes, numbers the unknowns so that each
  // process owns a contiguous range, and makes the section copies of this process's elements
  // only (deleting any of elements no longer its own). Does nothing when the mesh is unchanged
  // since the last call.
  void distribute();
  // Checks that every node belongs to an element and that each connected part is held against
  // rigid-body motion, and counts the nonzeros of every stiffness row for the preallocation.
  // Distributes the model first if it is not.
  void numberUnknowns(System& system);
  // The stiffness matrix (global unknown 2 * node + direction; the element entries added straight
  // into its arrays, Insertion.h) and the load vector, with the imposed displacements applied.
  void assemble(System& system);
  // Collective: refuses a stiffness with a zero, negative or undefined diagonal entry, naming
  // the node and direction (assemble calls it last).
  void requirePositiveDiagonal(System& system) const;
  void solveSystem(System& system, const SolveSettings& settings);
  // Displacements, integration-point and nodal resultants, reactions; then every section copy
  // commits, as a converged step does.
  void recover(System& system);

  // Mass, modes and motion (Mass.cpp, Modes.cpp, Dynamic.cpp; Dynamics.h).
  // Assembles the mass matrix on the stiffness's pattern (numberUnknowns first) into `mass`.
  // Throws ModelError naming the section when a point's area density is zero, negative or not
  // finite.
  void assembleMass(System& system, MassKind kind, struct _p_Mat** mass);  // a PETSc Mat*
  // Collective: the `count` lowest natural frequencies in Hz, ascending; keeps the mass-normalised
  // shapes for modeShape. Refuses a mechanism as a static solve does.
  std::vector<double> modes(const ModeSettings& settings);
  const std::vector<double>& modeFrequencies() const { return frequencies; }
  // {ux uy} of mode `mode` (from 1) at a node.
  std::array<double, 2> modeShape(int mode, int nodeTag) const;
  // Every node's {ux uy} of mode `mode` (from 1), 2 per node; of a divided model collective, in
  // the order of the node tags, gathered as this list alone.
  const std::vector<double>& modeShapeValues(int mode) const;
  // The same for the nodes this process holds (2 per node of nodeData()), where they live.
  const std::vector<double>& modeShapeHere(int mode) const;
  // Collective: integrates the motion over the step times; the rows and states go to the
  // settings' callbacks as they come. Throws ModelError when a step does not converge, after the
  // section copies have gone back to the last converged step.
  DynamicFigures dynamic(const DynamicSettings& settings);

 private:
  struct Boundary {
    std::vector<int> nodes;                 // node indices, ascending
    std::vector<std::array<int, 2>> edges;  // node indices
  };

  int nodeIndex(int tag, const char* what = "node") const;
  std::size_t pointIndex(int elementTag, int point) const;
  int elementIndex(int tag) const;
  int regionIndex(const std::string& name);
  void invalidate();
  // The internal forces of this process's elements at the displacements `u` (2 per node, node
  // order), set as each point's trial deformation, into `force` (2 per node, summed over the
  // processes); with `gross`, the sums of the magnitudes of the element forces at each unknown.
  void internalForces(const std::vector<double>& u, std::vector<double>& force,
                      std::vector<double>* gross = nullptr);
  void checkElement(int tag, Shape shape, const std::array<int, 4>& nodeIndices) const;
  // Divided models (Plex.cpp): distributes `dm` (by PETSc's partitioner of `partitionerType`
  // unless -petscpartitioner_type names another) and takes this process's part and its per-point
  // values (`fields`, laid out by `fieldLayout`), with the region and boundary names.
  void adopt(struct _p_DM* dm, struct _p_PetscSection* fieldLayout, struct _p_Vec* fields,
             const std::vector<std::string>& regionNames, const std::vector<std::string>& boundaryNames,
             const SectionLookup& sections, const char* partitionerType);
  // The rigid-body check and the imposed rows of a divided model.
  void numberDivided(System& system);
  // Collective: the sums over the processes of `width` values per node at the nodes shared by
  // several (the owner's sum on every process that holds the node).
  void sumShared(std::vector<double>& values, int width) const;
  // Collective: the owner's `width` values per node on every process that holds the node.
  void shareFromOwners(std::vector<double>& values, int width) const;
  // Collective: the answer of the process where `here` holds (the lowest such), or ModelError
  // `missing` on every process when none; an error of the answering process reaches all.
  std::vector<double> answer(bool here, const std::function<std::vector<double>()>& compute,
                             const std::string& missing) const;
  // Collective, divided: whether the largest component of a mode shape (by magnitude; the lowest
  // node tag and x first among equal ones) is negative.
  bool largestNegative(const std::vector<double>& shape) const;
  // Collective: the list of every process's `tags`, ascending.
  std::vector<int> gatherTags(const std::vector<int>& tags) const;
  // Collective, divided: the local index of every tag (-1 where not here); ModelError on every
  // process naming the first tag no process holds.
  std::vector<int> localNodes(const std::vector<int>& tags) const;
  // The replicated layout of a model whose element owners are given (Distribute.cpp).
  void layoutFrom(std::vector<int> elementOwner, const std::string& partitioner);
  void releasePlex();
  // Makes the section copies of an element's points that it does not have yet.
  void makeCopies(const ElementData& element);
  // A divided model's local index of a node this process owns, or of an element it holds; -1
  // otherwise.
  int ownedNode(int tag) const;
  int localElement(int tag) const;
  // Collective: `Width` values per node of `values` at the node's owner.
  template <int Width>
  std::array<double, Width> fromOwner(int nodeTag, const std::vector<double>& values) const;
  // Collective: three of `stride` values per point (from `offset`) at an element's point.
  std::array<double, 3> atPoint(int elementTag, int point, const std::vector<double>& values, int stride,
                                int offset) const;
  // Makes the section copies of one element (appended to points); nothing on failure.
  void makePoints(int elementTag, Shape shape, int sectionTag, const SectionLookup& sections);

  // The index of each node and element under its tag: nothing per entry for consecutive tags.
  std::vector<NodeData> nodes;
  TagIndex nodeByTag;
  std::vector<ElementData> elements;
  TagIndex elementByTag;
  std::vector<std::string> regions;
  std::map<std::string, Boundary> boundaries;
  // One section copy per integration point of this process's elements, null for the others'
  // points and until the model is distributed; the copies are made from the sections found
  // through `sectionSource` under each element's section tag.
  std::vector<Section*> points;
  SectionLookup sectionSource;
  Distribution layout;

  std::vector<char> imposed;         // per unknown: 1 when its value is given
  std::vector<double> imposedValue;  // per unknown
  std::vector<double> loads;         // per unknown: nodal forces, tractions included

  bool haveSolution = false;
  std::vector<double> solution;           // per unknown
  std::vector<double> reactionForces;     // per unknown: internal minus applied force
  std::vector<double> pointValues;        // 3 per integration point
  std::vector<double> averaged;           // 3 per node
  std::vector<double> pointStrainValues;  // 3 per integration point
  std::vector<double> averagedStrains;    // 3 per node
  std::vector<double> pointMaterial;      // 6 per integration point
  double factor = 1;
  PhaseFigures phases;
  std::vector<double> frequencies;              // of the last modal analysis, Hz
  std::vector<std::vector<double>> modeShapes;  // 2 per node each, mass-normalised
  mutable std::vector<double> gatheredShape;    // a divided model's list of one mode, when asked

  // A divided model: the nodes it shares with other processes, the connected part of each local node (for the
  // rigid-body check), and the counts of the whole model.
  bool spread = false;
  struct _p_PetscSF* shared = nullptr;  // the nodes shared with other processes
  std::vector<int> nodePart;
  int partCount = 0;
  std::size_t wholeNodes = 0, wholeElements = 0, wholePoints = 0;
  bool wholeAnyAngle = false;
};

}  // namespace zdx::membrane
