#include <gmsh.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "host/membrane/Mesh.h"

namespace zdx::membrane {
namespace {

bool gmshStarted = false;

void stopGmsh() {
  if (!gmshStarted) return;
  gmshStarted = false;
  try {
    gmsh::finalize();
  } catch (...) {
  }
}

void startGmsh() {
  if (gmshStarted) return;
  gmsh::initialize(0, nullptr, false);
  gmshStarted = true;
  // Quiet: the script's output is its own.
  gmsh::option::setNumber("General.Terminal", 0);
  gmsh::option::setNumber("General.Verbosity", 1);
}

std::string lastGmshError() {
  std::string error;
  try {
    gmsh::logger::getLastError(error);
  } catch (...) {
  }
  return error;
}

// Gmsh's element types of first-order triangles and quadrilaterals, and of two-node lines.
constexpr int gmshLine = 1;
constexpr int gmshTriangle = 2;
constexpr int gmshQuad = 3;
constexpr int gmshPoint = 15;

std::string outOfRange(const char* what, const std::string& written, int offset) {
  std::string text = std::string(what) + " tag " + written + " is outside the host's range of tags (1 to " +
                     std::to_string(std::numeric_limits<int>::max());
  if (offset != 0) text += ", less the offset " + std::to_string(offset);
  return text + ")";
}

int shiftedTag(std::size_t tag, int offset, const char* what) {
  if (tag == 0 || tag > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      static_cast<long long>(tag) + offset > std::numeric_limits<int>::max() ||
      static_cast<long long>(tag) + offset < 1) {
    throw ModelError(outOfRange(what, std::to_string(tag), offset));
  }
  return static_cast<int>(static_cast<long long>(tag) + offset);
}

// Gmsh reads the node and element tags of an ASCII mesh file of format 2 as C ints, so a tag past
// their range comes back wrapped (10^12 as -727379968). The tags are checked here as written,
// before Gmsh reads the file. Files of format 4 carry tags of 64 bits, checked after the read.
void checkTagsOfFormat2(const std::string& path, int nodeOffset, int elementOffset) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  std::getline(file, line);  // $MeshFormat
  std::getline(file, line);
  std::istringstream format(line);
  std::string version;
  int binary = 1;
  format >> version >> binary;
  if (version.empty() || version[0] != '2' || binary != 0) return;
  const auto inRange = [](const std::string& word, int offset) {
    if (word.empty() || word.size() > 10) return false;
    long long value = 0;
    for (const char c : word) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return value >= 1 && value + offset <= std::numeric_limits<int>::max() && value + offset >= 1;
  };
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool nodes = line == "$Nodes";
    if (!nodes && line != "$Elements") continue;
    const char* what = nodes ? "node" : "element";
    const int offset = nodes ? nodeOffset : elementOffset;
    long long count = 0;
    if (!std::getline(file, line)) return;
    std::istringstream(line) >> count;
    for (long long i = 0; i < count && std::getline(file, line); ++i) {
      std::istringstream words(line);
      std::string tag;
      words >> tag;
      if (tag.rfind("$End", 0) == 0) break;
      if (!inRange(tag, offset)) throw ModelError(outOfRange(what, tag, offset));
    }
  }
}

std::size_t firstUsed(const std::vector<bool>& used) {
  return static_cast<std::size_t>(std::find(used.begin(), used.end(), true) - used.begin());
}

MeshPart readModel(const std::map<std::string, int>& regionSections, int nodeOffset, int elementOffset,
                   const std::map<std::string, double>& regionAngles) {
  MeshPart part;
  part.turnClockwise = true;
  std::vector<std::size_t> nodeTags;
  std::vector<double> coordinates;
  std::vector<double> parametric;
  gmsh::model::mesh::getNodes(nodeTags, coordinates, parametric, -1, -1, false, false);
  if (nodeTags.empty()) throw ModelError("it holds no mesh nodes");
  std::unordered_map<std::size_t, int> nodeIndex;
  std::vector<double> heights;  // z of each node
  part.nodes.reserve(nodeTags.size());
  for (std::size_t i = 0; i < nodeTags.size(); ++i) {
    if (!nodeIndex.emplace(nodeTags[i], static_cast<int>(part.nodes.size())).second) continue;
    heights.push_back(coordinates[3 * i + 2]);
    part.nodes.push_back(
        {shiftedTag(nodeTags[i], nodeOffset, "node"), coordinates[3 * i], coordinates[3 * i + 1]});
  }
  const auto indexOf = [&nodeIndex](std::size_t tag) {
    const auto found = nodeIndex.find(tag);
    if (found == nodeIndex.end())
      throw ModelError("an element refers to node " + std::to_string(tag) + ", which it does not define");
    return found->second;
  };

  gmsh::vectorpair groups;
  gmsh::model::getPhysicalGroups(groups, -1);
  std::set<std::string> named;
  std::set<std::size_t> taken;  // elements already in a region
  std::vector<bool> used(part.nodes.size(), false);
  for (const auto& [dim, groupTag] : groups) {
    std::string name;
    gmsh::model::getPhysicalName(dim, groupTag, name);
    if (name.empty()) name = std::to_string(groupTag);
    std::vector<int> entities;
    gmsh::model::getEntitiesForPhysicalGroup(dim, groupTag, entities);
    if (dim == 2) {
      const auto section = regionSections.find(name);
      if (section == regionSections.end()) {
        throw ModelError("the physical surface \"" + name + "\" is given no section");
      }
      named.insert(name);
      const auto angle = regionAngles.find(name);
      const double degrees = angle == regionAngles.end() ? 0.0 : angle->second;
      const int region = static_cast<int>(part.regions.size());
      part.regions.push_back(name);
      for (const int entity : entities) {
        std::vector<int> types;
        std::vector<std::vector<std::size_t>> elementTags;
        std::vector<std::vector<std::size_t>> elementNodes;
        gmsh::model::mesh::getElements(types, elementTags, elementNodes, dim, entity);
        for (std::size_t t = 0; t < types.size(); ++t) {
          if (types[t] != gmshTriangle && types[t] != gmshQuad) {
            std::string typeName;
            int typeDim = 0, order = 0, count = 0, primary = 0;
            std::vector<double> local;
            gmsh::model::mesh::getElementProperties(types[t], typeName, typeDim, order, count, local, primary);
            throw ModelError("the physical surface \"" + name + "\" holds elements of type \"" + typeName +
                             "\"; only 3-node triangles and 4-node quadrilaterals are supported");
          }
          const Shape shape = types[t] == gmshQuad ? Shape::quad : Shape::triangle;
          const std::size_t count = shape == Shape::quad ? 4 : 3;
          for (std::size_t e = 0; e < elementTags[t].size(); ++e) {
            if (!taken.insert(elementTags[t][e]).second) continue;  // in two groups: the first holds it
            MeshPart::Element element{shiftedTag(elementTags[t][e], elementOffset, "element"),
                                      shape,
                                      section->second,
                                      {-1, -1, -1, -1},
                                      region,
                                      degrees};
            for (std::size_t a = 0; a < count; ++a) {
              element.nodes[a] = indexOf(elementNodes[t][count * e + a]);
              used[static_cast<std::size_t>(element.nodes[a])] = true;
            }
            part.elements.push_back(element);
          }
        }
      }
    } else if (dim == 1 || dim == 0) {
      MeshPart::Boundary boundary{name, {}, {}};
      for (const int entity : entities) {
        std::vector<int> types;
        std::vector<std::vector<std::size_t>> elementTags;
        std::vector<std::vector<std::size_t>> elementNodes;
        gmsh::model::mesh::getElements(types, elementTags, elementNodes, dim, entity);
        for (std::size_t t = 0; t < types.size(); ++t) {
          if (types[t] == gmshLine) {
            for (std::size_t e = 0; e < elementTags[t].size(); ++e) {
              boundary.edges.push_back({indexOf(elementNodes[t][2 * e]), indexOf(elementNodes[t][2 * e + 1])});
            }
          } else if (types[t] == gmshPoint) {
            for (const std::size_t node : elementNodes[t]) boundary.nodes.push_back(indexOf(node));
          } else {
            throw ModelError("the physical group \"" + name +
                             "\" holds elements that are not 2-node lines or points");
          }
        }
      }
      for (auto& other : part.boundaries) {
        if (other.name == name) throw ModelError("two physical groups are named \"" + name + "\"");
      }
      part.boundaries.push_back(std::move(boundary));
    }
  }
  for (const auto& [name, section] : regionSections) {
    if (named.count(name) == 0) {
      std::string known;
      for (const auto& [dim, groupTag] : groups) {
        std::string other;
        gmsh::model::getPhysicalName(dim, groupTag, other);
        if (dim != 2) continue;
        if (other.empty()) other = std::to_string(groupTag);
        if (!known.empty()) known.append(", ");
        known.append(1, '"').append(other).append(1, '"');
      }
      throw ModelError("there is no physical surface \"" + name +
                       "\" (the file's are: " + (known.empty() ? std::string("none") : known) + ")");
    }
  }
  if (part.elements.empty()) throw ModelError("it holds no triangles or quadrilaterals in a physical surface");
  // Only the nodes the elements use (a mesh file also holds the nodes of geometry points).
  std::vector<int> renumber(part.nodes.size(), -1);
  std::vector<MeshPart::Node> kept;
  // The model is plane: a surface off the plane z = constant (tilted, curved) would be flattened
  // into another shape without a word, so it is refused.
  const std::size_t first = firstUsed(used);
  for (std::size_t i = first; i < part.nodes.size(); ++i) {
    if (!used[i] || heights[i] == heights[first]) continue;
    char text[96];
    std::snprintf(text, sizeof text, "%.17g, not %.17g", heights[i], heights[first]);
    throw ModelError("its nodes are not all in one plane z = constant: node " + std::to_string(part.nodes[i].tag) +
                     " has z = " + text + " as node " + std::to_string(part.nodes[first].tag) + " has");
  }
  for (std::size_t i = 0; i < part.nodes.size(); ++i) {
    if (!used[i]) continue;
    renumber[i] = static_cast<int>(kept.size());
    kept.push_back(part.nodes[i]);
  }
  part.nodes = std::move(kept);
  for (auto& element : part.elements) {
    for (int a = 0; a < (element.shape == Shape::quad ? 4 : 3); ++a) {
      element.nodes[static_cast<std::size_t>(a)] =
          renumber[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)])];
    }
  }
  for (auto& boundary : part.boundaries) {
    std::vector<int> nodes;
    for (const int node : boundary.nodes) {
      if (renumber[static_cast<std::size_t>(node)] >= 0) nodes.push_back(renumber[static_cast<std::size_t>(node)]);
    }
    boundary.nodes = std::move(nodes);
    for (auto& edge : boundary.edges) {
      for (int& node : edge) {
        if (renumber[static_cast<std::size_t>(node)] < 0) {
          throw ModelError("the boundary \"" + boundary.name + "\" has an edge off the meshed surfaces");
        }
        node = renumber[static_cast<std::size_t>(node)];
      }
    }
  }
  return part;
}

// A folder of this process's own for the mesh a child makes, removed with what it holds.
struct PrivateFolder {
  std::string path;
  PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zdxhost-gmsh-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw ModelError(std::string("cannot make a private folder for the mesh: ") + std::strerror(errno));
    }
    path = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
};

// Gmsh's error lines among what it wrote, joined; else its last line.
std::string gmshErrors(const std::string& said) {
  std::string errors;
  std::string last;
  std::istringstream lines(said);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    last = line;
    if (line.rfind("Error", 0) == 0) {
      const std::size_t colon = line.find(':');
      std::string text = colon == std::string::npos ? line : line.substr(colon + 1);
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      if (errors.find(text) != std::string::npos) continue;  // Gmsh's last error again
      if (!errors.empty()) errors += "; ";
      errors += text;
    }
  }
  return errors.empty() ? last : errors;
}

// Meshes the Gmsh program `path` (a .geo file) in a child process and returns the name of the
// .msh file it wrote. A .geo file is a program: it may end Gmsh (Exit;), run other programs
// (SystemCall) or write files (Printf > "file"), with the user's rights. In a child, its end, a
// crash or a parse error that leaves Gmsh's parser unusable cannot end or poison this program;
// its messages come back through a pipe and become the error. The child is started without a
// shell, with the file name handed to Gmsh as it is.
std::string meshInChild(const std::string& path, const std::string& where, const PrivateFolder& folder) {
  const std::string result = folder.path + "/mesh.msh";
  const std::string partial = folder.path + "/mesh.partial.msh";
  int messages[2];
  if (::pipe2(messages, O_CLOEXEC) != 0) {
    throw ModelError("cannot mesh " + where + ": no pipe: " + std::strerror(errno));
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(messages[0]);
    ::close(messages[1]);
    throw ModelError("cannot mesh " + where + ": cannot start a process: " + std::strerror(error));
  }
  if (child == 0) {
    // The child: Gmsh's output into the pipe, no input, the signals as a new program has them (a
    // crash of Gmsh ends the child by its signal, whatever handlers this program has).
    for (const int kind : {SIGINT, SIGTERM, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      ::signal(kind, SIG_DFL);
    const int nowhere = ::open("/dev/null", O_RDONLY);
    if (nowhere >= 0) ::dup2(nowhere, STDIN_FILENO);
    ::dup2(messages[1], STDOUT_FILENO);
    ::dup2(messages[1], STDERR_FILENO);
    int status = 4;
    try {
      if (gmshStarted) {
        gmsh::clear();
      } else {
        gmsh::initialize(0, nullptr, false);
      }
      gmsh::option::setNumber("General.Terminal", 1);
      gmsh::option::setNumber("General.Verbosity", 2);
      gmsh::open(path);
      gmsh::model::mesh::generate(2);
      gmsh::option::setNumber("Mesh.MshFileVersion", 4.1);
      gmsh::option::setNumber("Mesh.Binary", 0);
      gmsh::write(partial);
      status = std::rename(partial.c_str(), result.c_str()) == 0 ? 0 : 5;
    } catch (...) {
      const std::string last = lastGmshError();
      if (!last.empty()) std::fprintf(stderr, "Error   : %s\n", last.c_str());
      status = 3;
    }
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(messages[1]);
  std::string said;
  char piece[4096];
  for (;;) {
    const ssize_t got = ::read(messages[0], piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (said.size() < (1 << 20)) said.append(piece, static_cast<std::size_t>(got));
  }
  ::close(messages[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw ModelError("cannot mesh " + where + ": lost the meshing process");
  }
  const std::string reason = gmshErrors(said);
  std::error_code ignored;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(result, ignored)) return result;
  std::string how;
  if (WIFSIGNALED(status)) {
    how = "Gmsh crashed (signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) + ")";
  } else if (WEXITSTATUS(status) == 3) {
    how = "Gmsh could not mesh it";
  } else {
    how = "it ended Gmsh before it was meshed (exit status " + std::to_string(WEXITSTATUS(status)) +
          "; a .geo file is a Gmsh program, and Exit; ends it)";
  }
  throw ModelError(where + " is not a geometry Gmsh can mesh: " + how + (reason.empty() ? "" : ": " + reason));
}

}  // namespace

MeshPart gmshMesh(const std::string& path, const std::map<std::string, int>& regionSections, int nodeOffset,
                  int elementOffset, const std::map<std::string, double>& regionAngles) {
  const std::string where = "the mesh file \"" + path + "\"";
  std::error_code failure;
  if (!std::filesystem::is_regular_file(path, failure)) {
    throw ModelError("cannot read " + where + ": " +
                     (std::filesystem::exists(path, failure) ? "it is not a file" : "no such file"));
  }
  if (!std::ifstream(path)) throw ModelError("cannot read " + where);
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension != ".msh" && extension != ".geo") {
    throw ModelError(where + " is neither a Gmsh mesh (.msh) nor a Gmsh geometry (.geo)");
  }
  if (extension == ".msh") {
    // Gmsh reads a .msh file without its header as a script, and a failed script leaves its
    // parser unusable for the rest of the process: the header is checked here first.
    std::ifstream file(path, std::ios::binary);
    std::string first;
    std::getline(file, first);
    if (first.rfind("$MeshFormat", 0) != 0) {
      throw ModelError(where + " is not a Gmsh mesh: it does not begin with $MeshFormat");
    }
    try {
      checkTagsOfFormat2(path, nodeOffset, elementOffset);
    } catch (const ModelError& error) {
      throw ModelError(where + ": " + error.what());
    }
  }
  // A geometry is meshed in a child process; this process reads only the mesh file it wrote.
  std::optional<PrivateFolder> folder;
  std::string meshFile = path;
  if (extension == ".geo") {
    folder.emplace();
    meshFile = meshInChild(path, where, *folder);
  }
  startGmsh();
  try {
    gmsh::clear();
    gmsh::open(meshFile);
    MeshPart part = readModel(regionSections, nodeOffset, elementOffset, regionAngles);
    gmsh::clear();
    return part;
  } catch (const ModelError& error) {
    stopGmsh();
    throw ModelError(where + ": " + error.what());
  } catch (const std::exception& error) {
    const std::string last = lastGmshError();
    // A failed read can leave Gmsh unusable: the next read starts it afresh.
    stopGmsh();
    throw ModelError(where + " is not a mesh Gmsh can read: " + (last.empty() ? error.what() : last));
  } catch (...) {
    const std::string last = lastGmshError();
    stopGmsh();
    throw ModelError(where + " is not a mesh Gmsh can read" + (last.empty() ? "" : ": " + last));
  }
}

void finalizeGmsh() { stopGmsh(); }

}  // namespace zdx::membrane
