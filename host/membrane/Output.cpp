#include "host/membrane/Output.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <system_error>

#include "host/membrane/Element.h"

extern char** environ;

#ifndef ZDX_PYTHON3
// The Python that has Debian's matplotlib.
#define ZDX_PYTHON3 "python3"
#endif

namespace zdx::membrane {
namespace {

// A file written under a temporary name in its own folder, renamed over `path` by finish().
class PendingFile {
 public:
  explicit PendingFile(const std::string& name) : path(name) {
    const std::filesystem::path target(path);
    std::error_code failure;
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (target.filename().empty()) throw ModelError("cannot write \"" + path + "\": it names no file");
    if (!std::filesystem::is_directory(folder, failure)) {
      throw ModelError("cannot write \"" + path + "\": the folder \"" + folder.string() + "\" does not exist");
    }
    if (std::filesystem::is_directory(target, failure)) {
      throw ModelError("cannot write \"" + path + "\": it is a folder");
    }
    std::string hidden(1, '.');
    hidden.append(target.filename().string()).append(".XXXXXX");
    temporary = (folder / hidden).string();
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
      const std::string reason = std::strerror(errno);
      throw ModelError("cannot write \"" + path + "\": no file can be made in the folder \"" + folder.string() +
                       "\" (" + reason + ")");
    }
    close(descriptor);
  }
  ~PendingFile() {
    if (!done) std::remove(temporary.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& name() const { return temporary; }
  void finish() {
    // mkstemp's file is private to its owner; a result file is as readable as any other.
    const mode_t mask = umask(0);
    umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      throw ModelError("cannot write \"" + path + "\": " + std::strerror(errno));
    }
    done = true;
  }

 private:
  std::string path;
  std::string temporary;
  bool done = false;
};

void requireSolved(const Model& model) {
  if (!model.solved()) throw ModelError("there is no solution of the model as it is now; run \"model solve\" first");
}

// The shortest text that reads back as exactly `value`.
std::string shortest(double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

void dataArray(std::ofstream& out, const char* name, int components, const std::vector<double>& values,
               std::size_t stride, std::size_t offset, std::size_t count) {
  out << "        <DataArray type=\"Float64\" Name=\"" << name << "\" NumberOfComponents=\"" << components
      << "\" format=\"ascii\">\n";
  for (std::size_t i = 0; i < count; ++i) {
    out << "         ";
    for (int c = 0; c < components; ++c) {
      const std::size_t at = i * stride + offset + static_cast<std::size_t>(c);
      out << ' ' << shortest(values[at]);
    }
    out << '\n';
  }
  out << "        </DataArray>\n";
}

}  // namespace

namespace {

// The grid of the elements `cells` (indices into the model's elements) and of the nodes they use,
// in the order `nodeOrder` (node indices), which `local` maps to their places in the file.
void writeGrid(const Model& model, const std::string& path, const std::vector<int>& cells,
               const std::vector<int>& nodeOrder, const std::vector<int>& local) {
  PendingFile file(path);
  {
    std::ofstream out(file.name(), std::ios::trunc);
    const auto& allNodes = model.nodeData();
    const auto& allElements = model.elementData();
    // The fields of the nodes and elements written, in the file's order.
    std::vector<Model::NodeData> nodes;
    nodes.reserve(nodeOrder.size());
    std::vector<double> u, reaction, resultant;
    u.reserve(2 * nodeOrder.size());
    reaction.reserve(2 * nodeOrder.size());
    resultant.reserve(3 * nodeOrder.size());
    for (const int i : nodeOrder) {
      const auto at = static_cast<std::size_t>(i);
      nodes.push_back(allNodes[at]);
      for (std::size_t c = 0; c < 2; ++c) u.push_back(model.displacements()[2 * at + c]);
      for (std::size_t c = 0; c < 2; ++c) reaction.push_back(model.reactions()[2 * at + c]);
      for (std::size_t c = 0; c < 3; ++c) resultant.push_back(model.nodalResultants()[3 * at + c]);
    }
    std::vector<Model::ElementData> elements;
    elements.reserve(cells.size());
    const auto& allOwners = model.distribution().elementOwner;
    std::vector<int> owners;
    owners.reserve(cells.size());
    for (const int e : cells) {
      elements.push_back(allElements[static_cast<std::size_t>(e)]);
      auto& corners = elements.back().nodes;
      for (int a = 0; a < nodesOf(elements.back().shape); ++a) {
        corners[static_cast<std::size_t>(a)] = local[static_cast<std::size_t>(corners[static_cast<std::size_t>(a)])];
      }
      owners.push_back(static_cast<std::size_t>(e) < allOwners.size() ? allOwners[static_cast<std::size_t>(e)] : 0);
    }
    out << "<?xml version=\"1.0\"?>\n"
           "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n"
           "  <UnstructuredGrid>\n"
        << "    <Piece NumberOfPoints=\"" << nodes.size() << "\" NumberOfCells=\"" << elements.size() << "\">\n"
        << "      <PointData Vectors=\"displacement\">\n";
    // Vectors in VTK have three components: the plane's two and a zero.
    const auto vectorArray = [&out](const char* name, const std::vector<double>& values, std::size_t count) {
      out << "        <DataArray type=\"Float64\" Name=\"" << name << "\" NumberOfComponents=\"3\" format=\"ascii\">\n";
      for (std::size_t i = 0; i < count; ++i) {
        out << "          " << shortest(values[2 * i]) << ' ' << shortest(values[2 * i + 1]) << " 0\n";
      }
      out << "        </DataArray>\n";
    };
    vectorArray("displacement", u, nodes.size());
    vectorArray("reaction", reaction, nodes.size());
    const char* names[3] = {"N11", "N22", "N12"};
    for (int r = 0; r < 3; ++r) dataArray(out, names[r], 1, resultant, 3, static_cast<std::size_t>(r), nodes.size());
    out << "      </PointData>\n      <CellData Scalars=\"N11\">\n";
    std::vector<double> cellValues(3 * elements.size(), 0.0);
    const auto& atPoints = model.pointResultants();
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const int count = pointsOf(elements[e].shape);
      for (int p = 0; p < count; ++p) {
        for (int r = 0; r < 3; ++r) {
          cellValues[3 * e + static_cast<std::size_t>(r)] +=
              atPoints[3 * static_cast<std::size_t>(elements[e].firstPoint + p) + static_cast<std::size_t>(r)] / count;
        }
      }
    }
    for (int r = 0; r < 3; ++r) dataArray(out, names[r], 1, cellValues, 3, static_cast<std::size_t>(r), elements.size());
    out << "        <DataArray type=\"Int32\" Name=\"element\" format=\"ascii\">\n";
    for (const auto& element : elements) out << "          " << element.tag << '\n';
    out << "        </DataArray>\n        <DataArray type=\"Int32\" Name=\"section\" format=\"ascii\">\n";
    for (const auto& element : elements) out << "          " << element.sectionTag << '\n';
    // The process that evaluated each element (all 0 on one process), to see the partition.
    out << "        </DataArray>\n        <DataArray type=\"Int32\" Name=\"partition\" format=\"ascii\">\n";
    for (const int owner : owners) out << "          " << owner << '\n';
    out << "        </DataArray>\n      </CellData>\n      <Points>\n"
           "        <DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">\n";
    for (const auto& node : nodes) out << "          " << shortest(node.x) << ' ' << shortest(node.y) << " 0\n";
    out << "        </DataArray>\n      </Points>\n      <Cells>\n"
           "        <DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n";
    for (const auto& element : elements) {
      out << "         ";
      for (int a = 0; a < nodesOf(element.shape); ++a) out << ' ' << element.nodes[static_cast<std::size_t>(a)];
      out << '\n';
    }
    out << "        </DataArray>\n        <DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
    long long offset = 0;
    for (const auto& element : elements) {
      offset += nodesOf(element.shape);
      out << "          " << offset << '\n';
    }
    out << "        </DataArray>\n        <DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n";
    // VTK_TRIANGLE 5, VTK_QUAD 9.
    for (const auto& element : elements) out << "          " << (element.shape == Shape::quad ? 9 : 5) << '\n';
    out << "        </DataArray>\n      </Cells>\n    </Piece>\n  </UnstructuredGrid>\n</VTKFile>\n";
    out.flush();
    if (!out) throw ModelError("cannot write \"" + path + "\": the write failed (is the disk full?)");
  }
  file.finish();
}

}  // namespace

void writeVtu(const Model& model, const std::string& path) {
  requireSolved(model);
  const std::size_t nodeCount = model.nodeData().size();
  std::vector<int> cells(model.elementData().size());
  std::iota(cells.begin(), cells.end(), 0);
  std::vector<int> order(nodeCount);
  std::iota(order.begin(), order.end(), 0);
  writeGrid(model, path, cells, order, order);
}

std::string pieceName(const std::string& path, int rank) {
  std::string stem = path;
  if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".pvtu") == 0) stem.resize(stem.size() - 5);
  return stem + "_" + std::to_string(rank) + ".vtu";
}

void writeVtuPiece(const Model& model, const std::string& path) {
  requireSolved(model);
  const auto& layout = model.distribution();
  const auto& elements = model.elementData();
  std::vector<int> cells;
  if (layout.current && layout.size > 1) {
    cells = layout.ownElements;
  } else {
    cells.resize(elements.size());
    std::iota(cells.begin(), cells.end(), 0);
  }
  // The nodes of this process's elements, its own and those it shares, in model order.
  std::vector<int> local(model.nodeData().size(), -1);
  for (const int e : cells) {
    const auto& element = elements[static_cast<std::size_t>(e)];
    for (int a = 0; a < nodesOf(element.shape); ++a) local[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)])] = 0;
  }
  std::vector<int> order;
  for (std::size_t i = 0; i < local.size(); ++i) {
    if (local[i] == 0) {
      local[i] = static_cast<int>(order.size());
      order.push_back(static_cast<int>(i));
    }
  }
  writeGrid(model, pieceName(path, layout.current ? layout.rank : 0), cells, order, local);
}

void writePvtu(const Model& model, const std::string& path, int pieces) {
  requireSolved(model);
  PendingFile file(path);
  {
    std::ofstream out(file.name(), std::ios::trunc);
    out << "<?xml version=\"1.0\"?>\n"
           "<VTKFile type=\"PUnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n"
           "  <PUnstructuredGrid GhostLevel=\"0\">\n"
           "    <PPointData Vectors=\"displacement\">\n"
           "      <PDataArray type=\"Float64\" Name=\"displacement\" NumberOfComponents=\"3\"/>\n"
           "      <PDataArray type=\"Float64\" Name=\"reaction\" NumberOfComponents=\"3\"/>\n";
    const char* names[3] = {"N11", "N22", "N12"};
    for (const char* name : names) {
      out << "      <PDataArray type=\"Float64\" Name=\"" << name << "\" NumberOfComponents=\"1\"/>\n";
    }
    out << "    </PPointData>\n    <PCellData Scalars=\"N11\">\n";
    for (const char* name : names) {
      out << "      <PDataArray type=\"Float64\" Name=\"" << name << "\" NumberOfComponents=\"1\"/>\n";
    }
    out << "      <PDataArray type=\"Int32\" Name=\"element\"/>\n"
           "      <PDataArray type=\"Int32\" Name=\"section\"/>\n"
           "      <PDataArray type=\"Int32\" Name=\"partition\"/>\n"
           "    </PCellData>\n"
           "    <PPoints>\n      <PDataArray type=\"Float64\" NumberOfComponents=\"3\"/>\n    </PPoints>\n";
    // The pieces by their names relative to the .pvtu file, which sits in the same folder.
    for (int p = 0; p < pieces; ++p) {
      out << "    <Piece Source=\"" << std::filesystem::path(pieceName(path, p)).filename().string() << "\"/>\n";
    }
    out << "  </PUnstructuredGrid>\n</VTKFile>\n";
    out.flush();
    if (!out) throw ModelError("cannot write \"" + path + "\": the write failed (is the disk full?)");
  }
  file.finish();
}

namespace {

// Draws the picture from a plain data file: the triangles of the deformed mesh (each
// quadrilateral in two) coloured by the nodal values, with the element edges over them.
constexpr const char* pictureProgram = R"PY(
import sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import matplotlib.tri as mtri
data, out, label = sys.argv[1], sys.argv[2], sys.argv[3]
with open(data) as f:
    n, m = (int(w) for w in f.readline().split())
    xs, ys, vs = [], [], []
    for _ in range(n):
        x, y, v = (float(w) for w in f.readline().split())
        xs.append(x); ys.append(y); vs.append(v)
    cells = [[int(w) for w in f.readline().split()] for _ in range(m)]
tris = []
for c in cells:
    tris.append(c[0:3])
    if len(c) == 4:
        tris.append([c[0], c[2], c[3]])
fig, ax = plt.subplots(figsize=(8, 6), dpi=120)
shaded = ax.tripcolor(mtri.Triangulation(xs, ys, tris), vs, shading="gouraud", cmap="viridis")
if m <= 20000:
    from matplotlib.collections import PolyCollection
    ax.add_collection(PolyCollection([[(xs[i], ys[i]) for i in c] for c in cells], facecolors="none",
                                     edgecolors="k", linewidths=0.2))
fig.colorbar(shaded, ax=ax, label=label, shrink=0.7)
ax.set_aspect("equal")
ax.set_title(sys.argv[4])
fig.savefig(out, format="png", bbox_inches="tight")
)PY";

}  // namespace

void writePicture(const Model& model, const std::string& path, const std::string& resultant, double scale) {
  requireSolved(model);
  int component = -1;
  if (resultant == "N11") component = 0;
  if (resultant == "N22") component = 1;
  if (resultant == "N12") component = 2;
  if (component < 0) throw ModelError("the resultant must be N11, N22 or N12, not \"" + resultant + "\"");
  if (!std::isfinite(scale) || scale < 0) throw ModelError("the displacement scale must be a finite number >= 0");
  PendingFile file(path);
  const auto& nodes = model.nodeData();
  const auto& u = model.displacements();
  if (scale == 0) {
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL, largest = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      xmin = std::min(xmin, nodes[i].x);
      xmax = std::max(xmax, nodes[i].x);
      ymin = std::min(ymin, nodes[i].y);
      ymax = std::max(ymax, nodes[i].y);
      largest = std::max(largest, std::hypot(u[2 * i], u[2 * i + 1]));
    }
    scale = largest > 0 ? 0.05 * std::max(xmax - xmin, ymax - ymin) / largest : 1;
  }
  char data[] = "/tmp/zdxhost-picture-XXXXXX";
  const int descriptor = mkstemp(data);
  if (descriptor < 0) throw ModelError(std::string("cannot make a temporary file: ") + std::strerror(errno));
  close(descriptor);
  struct Remove {
    const char* name;
    ~Remove() { std::remove(name); }
  } removeData{data};
  {
    std::ofstream out(data);
    const auto& elements = model.elementData();
    out << nodes.size() << ' ' << elements.size() << '\n';
    const auto& values = model.nodalResultants();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      out << shortest(nodes[i].x + scale * u[2 * i]) << ' ' << shortest(nodes[i].y + scale * u[2 * i + 1]) << ' '
          << shortest(values[3 * i + static_cast<std::size_t>(component)]) << '\n';
    }
    for (const auto& element : elements) {
      for (int a = 0; a < nodesOf(element.shape); ++a) out << element.nodes[static_cast<std::size_t>(a)] << ' ';
      out << '\n';
    }
    if (!out) throw ModelError("cannot write the picture's data to " + std::string(data));
  }
  char scaleText[32];
  std::snprintf(scaleText, sizeof scaleText, "%.3g", scale);
  const std::string title = resultant + " on the mesh deformed by " + scaleText + " x the displacements";
  // The program text is fixed and everything else goes in as arguments; -I keeps the current folder
  // and the PYTHON* variables out of what is imported (a matplotlib.py there would run).
  std::vector<std::string> words{ZDX_PYTHON3, "-I", "-c", pictureProgram, data, file.name(), resultant, title};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (started != 0) throw ModelError(std::string("cannot run python3 for the picture: ") + std::strerror(started));
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw ModelError("the picture \"" + path + "\" was not drawn: python3 with matplotlib failed "
                     "(its message is on standard error; Debian: python3-matplotlib)");
  }
  file.finish();
}

}  // namespace zdx::membrane
