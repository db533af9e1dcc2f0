// The analysis library: the membrane engine (with its PETSc, MPI and Gmsh) behind the session's
// interfaces, loaded by a session at its first model. Exports one C function, zdx_analysis.
#include <memory>
#include <utility>

#include "boundary/services/ErrorStream.h"
#include "host/membrane/Mesh.h"
#include "host/membrane/Model.h"
#include "host/membrane/Output.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/Collection.h"
#include "host/membrane/Series.h"
#include "host/membrane/System.h"
#include "host/process/Processes.h"
#include "host/process/Watchdog.h"
#include "host/session/ModelEngine.h"

namespace zdx::analysis {
namespace {

using session::ModelEngine;

class MembraneEngine final : public ModelEngine {
 public:
  explicit MembraneEngine(session::SectionLookup lookup) : sections(std::move(lookup)) {}

  void clear() override { model.clear(); }

  void addNode(int tag, double x, double y) override { model.addNode(tag, x, y); }
  void addElement(int tag, session::Shape shape, int sectionTag, const std::vector<int>& nodeTags,
                  double angle = 0) override {
    model.addElement(tag, shape, sectionTag, nodeTags, sections, angle);
  }
  void addStructuredMesh(const std::string& name, int sectionTag, const std::array<double, 8>& corners, int nx,
                         int ny, bool triangles, int firstNode, int firstElement, double angle = 0) override {
    // Made distributed when several processes start an empty model.
    model.addStructuredMesh(name, sectionTag, corners, nx, ny, triangles, firstNode, firstElement, angle,
                            sections);
  }
  void addGmshMesh(const std::string& path, const std::map<std::string, int>& regionSections, int nodeOffset,
                   int elementOffset, const std::map<std::string, double>& regionAngles = {}) override {
    if (model.canDivide()) {
      // Read once, on process 0, and distributed from there.
      membrane::MeshPart part;
      membrane::onFirstProcess(
          [&] { part = membrane::gmshMesh(path, regionSections, nodeOffset, elementOffset, regionAngles); });
      model.addMeshFromFirst(part, sections);
      return;
    }
    model.addMesh(membrane::gmshMesh(path, regionSections, nodeOffset, elementOffset, regionAngles), sections);
  }
  void setAngle(int elementTag, double degrees) override { model.setAngle(elementTag, degrees); }
  double angle(int elementTag) const override { return model.angle(elementTag); }
  void setLoadFactor(double factor) override { model.setLoadFactor(factor); }
  double loadFactor() const override { return model.loadFactor(); }

  void impose(const std::vector<int>& nodeTags, int direction, double value) override {
    model.impose(nodeTags, direction, value);
  }
  void addNodalLoad(int nodeTag, double fx, double fy) override { model.addNodalLoad(nodeTag, fx, fy); }
  void addTraction(const std::string& boundary, double tx, double ty) override {
    model.addTraction(boundary, tx, ty);
  }

  std::vector<int> nodeTags() const override { return model.nodeTags(); }
  std::vector<int> boundaryNodeTags(const std::string& boundary) const override {
    return model.boundaryNodeTags(boundary);
  }
  std::vector<int> elementTags() const override { return model.elementTags(); }
  std::vector<int> regionElementTags(const std::string& region) const override {
    return model.regionElementTags(region);
  }
  std::vector<std::string> boundaryNames() const override { return model.boundaryNames(); }
  std::vector<std::string> regionNames() const override { return model.regionNames(); }
  std::array<double, 2> coordinates(int nodeTag) const override { return model.coordinates(nodeTag); }

  void solve(const session::SolveSettings& settings, const Progress& progress = nullptr) override {
    // Every wait on the other processes inside the solve (PETSc's included) is watched.
    const process::CollectivePhase phase("model solve");
    model.solve(settings, progress);
  }

  bool solved() const override { return model.solved(); }
  std::array<double, 2> displacement(int nodeTag) const override { return model.displacement(nodeTag); }
  std::array<double, 2> reaction(int nodeTag) const override { return model.reaction(nodeTag); }
  std::array<double, 3> pointResultant(int elementTag, int point) const override {
    return model.pointResultant(elementTag, point);
  }
  int pointCount(int elementTag) const override { return model.pointCount(elementTag); }
  std::array<double, 3> nodeResultant(int nodeTag) const override { return model.nodeResultant(nodeTag); }
  std::array<double, 3> pointStrain(int elementTag, int point) const override {
    return model.pointStrain(elementTag, point);
  }
  std::array<double, 3> nodeStrain(int nodeTag) const override { return model.nodeStrain(nodeTag); }
  std::array<double, 3> pointMaterialStrain(int elementTag, int point) const override {
    return model.pointMaterialStrain(elementTag, point);
  }
  std::array<double, 3> pointMaterialResultant(int elementTag, int point) const override {
    return model.pointMaterialResultant(elementTag, point);
  }
  const session::PhaseFigures& figures() const override { return model.figures(); }
  std::size_t unknownCount() const override { return model.unknownCount(); }
  std::size_t nodeCount() const override { return model.nodeCount(); }
  std::size_t elementCount() const override { return model.elementCount(); }
  std::size_t integrationPointCount() const override { return model.integrationPointCount(); }

  const std::vector<NodeData>& nodeData() const override { return model.nodeData(); }
  const std::vector<double>& displacements() const override { return model.displacements(); }
  const std::vector<double>& reactions() const override { return model.reactions(); }
  const std::vector<double>& nodalResultants() const override { return model.nodalResultants(); }
  const std::vector<double>& pointResultants() const override { return model.pointResultants(); }
  const std::vector<double>& nodalStrains() const override { return model.nodalStrains(); }
  const std::vector<double>& pointStrains() const override { return model.pointStrains(); }

  std::size_t ownElementCount() const override {
    const auto& layout = model.distribution();
    return layout.current ? layout.ownElements.size() : 0;
  }
  std::size_t ownNodeCount() const override {
    const auto& layout = model.distribution();
    return layout.current ? layout.ownNodes.size() : 0;
  }
  std::size_t localElementCount() const override { return model.localElementCount(); }
  std::size_t localNodeCount() const override { return model.localNodeCount(); }

  void writeVtu(const std::string& path, bool ascii = false) const override {
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".pvtu") == 0) {
      // One piece per process, each written by its own process.
      membrane::together(
          [&] { membrane::writePvtu(model, path, ascii, membrane::processRank(), membrane::processCount()); });
      return;
    }
    // One file of the whole model: of a divided one written together, process 0 writing each
    // process's share in turn; of a whole one by process 0, which holds everything.
    if (model.divided()) {
      membrane::writeVtu(model, path, ascii);
      return;
    }
    membrane::onFirstProcess([&] { membrane::writeVtu(model, path, ascii); });
  }
  std::vector<std::string> solveInSteps(const std::string& pvd, const std::vector<std::array<double, 2>>& steps,
                                        bool ascii) override {
    const process::CollectivePhase phase("model steps");
    // A divided model stays divided: each step's file is written from every process's share and
    // listed by process 0.
    membrane::Collection series(pvd);
    std::vector<std::string> files;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      model.setLoadFactor(steps[k][1]);
      model.solve(session::SolveSettings{});
      const std::string file = series.memberPath(static_cast<long>(k + 1), 4);
      if (model.divided()) {
        membrane::writeVtu(model, file, ascii);
        membrane::onFirstProcess([&] { series.add(steps[k][0], file); });
      } else {
        membrane::onFirstProcess([&] {
          membrane::writeVtu(model, file, ascii);
          series.add(steps[k][0], file);
        });
      }
      files.push_back(file);
    }
    return files;
  }
  void writePicture(const std::string& path, const std::string& resultant, double scale) const override {
    // Drawn by process 0; of a divided model from what is drawn alone, gathered there.
    if (model.divided()) {
      membrane::writePicture(model, path, resultant, scale);
      return;
    }
    membrane::onFirstProcess([&] { membrane::writePicture(model, path, resultant, scale); });
  }

  std::vector<double> modes(const membrane::ModeSettings& settings, const std::string& pvd) override {
    // SLEPc's and MUMPS's waits on the other processes are watched as the static solve's are.
    const process::CollectivePhase phase("model modes");
    // A divided model stays divided: the shapes stay where they live, and each mode's file is
    // written from every process's share.
    std::unique_ptr<membrane::StateSeries> series = newSeries(pvd);
    std::vector<double> frequencies = model.modes(settings);
    if (!pvd.empty()) {
      const auto write = [&] {
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
          const int mode = static_cast<int>(k + 1);
          series->add(mode, {{"mode", &model.modeShapeHere(mode)}}, {{"frequency", frequencies[k]}});
        }
      };
      if (model.divided()) {
        write();
      } else {
        membrane::onFirstProcess(write);
      }
    }
    return frequencies;
  }
  std::array<double, 2> modeShape(int mode, int nodeTag) const override { return model.modeShape(mode, nodeTag); }
  const std::vector<double>& modeShapeValues(int mode) const override { return model.modeShapeValues(mode); }
  membrane::DynamicFigures dynamic(const membrane::DynamicSettings& given, const std::string& pvd) override {
    const process::CollectivePhase phase("model dynamic");
    // A divided model stays divided: the states at the nodes each process holds, each state's
    // file written from every process's share.
    std::unique_ptr<membrane::StateSeries> series = newSeries(pvd);
    membrane::DynamicSettings settings = given;
    if (!pvd.empty()) {
      settings.onState = [&](int step, double t, const std::vector<double>& u, const std::vector<double>& v,
                             const std::vector<double>& a) {
        const auto write = [&] { series->add(t, {{"displacement", &u}, {"velocity", &v}, {"acceleration", &a}}); };
        if (model.divided()) {
          write();
        } else {
          membrane::onFirstProcess(write);
        }
        if (given.onState) given.onState(step, t, u, v, a);
      };
    }
    // The states of the steps that converged stay in the series, listed, when a later step fails;
    // an analysis refused before its start writes none.
    return model.dynamic(settings);
  }

 private:
  // The series of states of `pvd` (none when empty): of a divided model on every process, of a
  // whole one on process 0, which writes it.
  std::unique_ptr<membrane::StateSeries> newSeries(const std::string& pvd) {
    std::unique_ptr<membrane::StateSeries> series;
    if (pvd.empty()) return series;
    const auto make = [&] { series = std::make_unique<membrane::StateSeries>(model, pvd); };
    if (model.divided()) {
      membrane::together(make);
    } else {
      membrane::onFirstProcess(make);
    }
    return series;
  }

  session::SectionLookup sections;
  membrane::Model model;
};

class MembraneAnalysis final : public session::Analysis {
 public:
  process::ProcessControl& processes() override { return process::mpiProcesses(); }
  std::unique_ptr<ModelEngine> newModel(session::SectionLookup sections) override {
    return std::make_unique<MembraneEngine>(std::move(sections));
  }
  void startPetsc(const std::vector<std::string>& arguments) override { process::initializePetsc(arguments); }
  void finish() override {
    membrane::finalizeGmsh();
    membrane::finalizeSlepc();
    process::finalizePetsc();
  }
  void bindErrorStream(OutputStream* errors) override { plenarix::bindErrorStream(errors); }
};

}  // namespace
}  // namespace zdx::analysis

extern "C" __attribute__((visibility("default"))) zdx::session::Analysis* zdx_analysis() {
  static zdx::analysis::MembraneAnalysis analysis;
  return &analysis;
}
