// The analysis engines as the session sees them: pure interfaces, free of Tcl, PETSc, MPI and Gmsh.
// Their implementation is the analysis library (host/analysis), loaded at the first model, so that
// a run that never builds one links and loads none of those.
//
// A new model command is a method here, its implementation in host/analysis/Analysis.cpp, and its
// translations in host/driver/ModelCommands.cpp and python/Model.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/membrane/Model.h"
#include "host/process/ProcessControl.h"

class OutputStream;

namespace zdx::session {

using membrane::ModelError;
using membrane::PhaseFigures;
using membrane::SectionLookup;
using membrane::Shape;
using membrane::SolveSettings;
// Modes and motion (host/membrane/Dynamics.h).
using membrane::dynamicColumns;
using membrane::DynamicFigures;
using membrane::DynamicSettings;
using membrane::MassKind;
using membrane::ModeSettings;
using membrane::newmarkUnconditionallyStable;

// The membrane model of a session; its operations are those of membrane::Model (Model.h), under
// the same names, and throw ModelError with the reason alone.
class ModelEngine {
 public:
  virtual ~ModelEngine() = default;

  // Deletes every section copy and forgets everything.
  virtual void clear() = 0;

  virtual void addNode(int tag, double x, double y) = 0;
  // `angle`: the element's fibre angle in degrees (host/FibreRotation.h).
  virtual void addElement(int tag, Shape shape, int sectionTag, const std::vector<int>& nodeTags,
                          double angle = 0) = 0;
  // The structured mesh and the Gmsh mesh of Mesh.h, each checked whole and then added; the
  // fibre angle of every element of the rectangle, of the Gmsh regions named in `regionAngles`.
  virtual void addStructuredMesh(const std::string& name, int sectionTag, const std::array<double, 8>& corners,
                                 int nx, int ny, bool triangles, int firstNode, int firstElement,
                                 double angle = 0) = 0;
  virtual void addGmshMesh(const std::string& path, const std::map<std::string, int>& regionSections,
                           int nodeOffset, int elementOffset,
                           const std::map<std::string, double>& regionAngles = {}) = 0;
  virtual void setAngle(int elementTag, double degrees) = 0;
  virtual double angle(int elementTag) const = 0;
  virtual void setLoadFactor(double factor) = 0;
  virtual double loadFactor() const = 0;

  virtual void impose(const std::vector<int>& nodeTags, int direction, double value) = 0;
  virtual void addNodalLoad(int nodeTag, double fx, double fy) = 0;
  virtual void addTraction(const std::string& boundary, double tx, double ty) = 0;

  virtual std::vector<int> nodeTags() const = 0;
  virtual std::vector<int> boundaryNodeTags(const std::string& boundary) const = 0;
  virtual std::vector<int> elementTags() const = 0;
  virtual std::vector<int> regionElementTags(const std::string& region) const = 0;
  virtual std::vector<std::string> boundaryNames() const = 0;
  virtual std::vector<std::string> regionNames() const = 0;
  virtual std::array<double, 2> coordinates(int nodeTag) const = 0;

  using Progress = membrane::Model::Progress;
  virtual void solve(const SolveSettings& settings, const Progress& progress = nullptr) = 0;

  virtual bool solved() const = 0;
  virtual std::array<double, 2> displacement(int nodeTag) const = 0;
  virtual std::array<double, 2> reaction(int nodeTag) const = 0;
  virtual std::array<double, 3> pointResultant(int elementTag, int point) const = 0;
  virtual int pointCount(int elementTag) const = 0;
  virtual std::array<double, 3> nodeResultant(int nodeTag) const = 0;
  virtual std::array<double, 3> pointStrain(int elementTag, int point) const = 0;
  virtual std::array<double, 3> nodeStrain(int nodeTag) const = 0;
  virtual std::array<double, 3> pointMaterialStrain(int elementTag, int point) const = 0;
  virtual std::array<double, 3> pointMaterialResultant(int elementTag, int point) const = 0;
  virtual const PhaseFigures& figures() const = 0;
  virtual std::size_t unknownCount() const = 0;
  virtual std::size_t nodeCount() const = 0;
  virtual std::size_t elementCount() const = 0;
  virtual std::size_t integrationPointCount() const = 0;

  // Every node and result in the model's order.
  using NodeData = membrane::Model::NodeData;
  virtual const std::vector<NodeData>& nodeData() const = 0;
  virtual const std::vector<double>& displacements() const = 0;    // 2 per node
  virtual const std::vector<double>& reactions() const = 0;        // 2 per node
  virtual const std::vector<double>& nodalResultants() const = 0;  // 3 per node
  virtual const std::vector<double>& pointResultants() const = 0;  // 3 per point
  virtual const std::vector<double>& nodalStrains() const = 0;     // 3 per node
  virtual const std::vector<double>& pointStrains() const = 0;     // 3 per point

  // This process's share once the model is divided (0 before): the elements it evaluates and
  // the nodes whose unknowns it owns.
  virtual std::size_t ownElementCount() const = 0;
  virtual std::size_t ownNodeCount() const = 0;
  // What this process holds: its elements and the nodes they touch (the whole model unless it
  // is divided among the processes).
  virtual std::size_t localElementCount() const = 0;
  virtual std::size_t localNodeCount() const = 0;

  // Output (Output.h), written by process 0 alone; every process agrees on the outcome.
  // A path ending in .pvtu: one piece per process, written by that process, and the .pvtu.
  virtual void writeVtu(const std::string& path, bool ascii = false) const = 0;
  // A static analysis in load steps: for each (time, factor) the loads and imposed displacements
  // scaled by the factor, solved and committed, written as a .vtu listed at its time in the
  // ParaView collection `pvd` (host/membrane/Collection.h). Returns the step files.
  virtual std::vector<std::string> solveInSteps(const std::string& pvd,
                                                const std::vector<std::array<double, 2>>& steps, bool ascii) = 0;
  virtual void writePicture(const std::string& path, const std::string& resultant, double scale) const = 0;

  // Modes and motion (Dynamics.h). With `pvd` not empty, the mode shapes (or the states of every
  // step) go to that .pvd series, written by process 0 alone; a series that cannot be written is
  // refused before anything runs.
  virtual std::vector<double> modes(const ModeSettings& settings, const std::string& pvd) = 0;
  virtual std::array<double, 2> modeShape(int mode, int nodeTag) const = 0;
  virtual const std::vector<double>& modeShapeValues(int mode) const = 0;
  virtual DynamicFigures dynamic(const DynamicSettings& settings, const std::string& pvd) = 0;
};

// What the analysis library gives: its processes, its models, and the start and end of PETSc and
// Gmsh for the whole process.
class Analysis {
 public:
  // The processes of the run as the library's MPI sees them.
  virtual process::ProcessControl& processes() = 0;
  // A new, empty model whose elements copy the sections that `sections` finds.
  virtual std::unique_ptr<ModelEngine> newModel(SectionLookup sections) = 0;
  // Starts PETSc (and MPI with it) once per process, with these words after the program name.
  virtual void startPetsc(const std::vector<std::string>& arguments) = 0;
  // Ends Gmsh and PETSc, once every model is gone.
  virtual void finish() = 0;
  // Where the library's own copies of the shared types write their messages (null: standard
  // error); a session binds its error stream while it lives.
  virtual void bindErrorStream(OutputStream* errors) = 0;

 protected:
  ~Analysis() = default;
};

// The one C function the analysis library exports: its Analysis, one per process.
extern "C" {
using AnalysisFactory = Analysis* (*)();
}
inline constexpr const char* analysisFactoryName = "zdx_analysis";

// Loads the analysis library `file` once for the process (later calls return the same; it is never
// unloaded, as MPI and PETSc cannot start twice) and returns its Analysis. Throws ModelError
// naming the file and the loader's reason when it cannot be loaded.
Analysis& loadAnalysis(const std::string& file);
// The analysis if loaded, else null.
Analysis* loadedAnalysis();

}  // namespace zdx::session
