#include "host/membrane/Output.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <numeric>
#include <system_error>

#include <mpi.h>

#include "host/membrane/Element.h"
#include "host/membrane/Parallel.h"
#include "host/process/Watchdog.h"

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
  const std::string& target() const { return path; }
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

// The outcome of a step of writing: of a divided model agreed by every process (each failing
// with the message of the lowest that failed), else this process's own.
void settle(bool divided, const std::string& failure) {
  if (divided) {
    agree(failure);
  } else if (!failure.empty()) {
    throw ModelError(failure);
  }
}

void requireSolved(const Model& model) {
  if (!model.solved())
    throw ModelError("there is no solution of the model as it is now; run \"model solve\" first");
}

// The shortest text that reads back as exactly `value`.
std::string shortest(double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// The values of the data arrays on their way to the file: raw bytes in the machine's order
// (which the file's byte_order names) or text, a row of components per line. They pass through a
// buffer of about a megabyte, so that no array is held whole.
class Sink {
 public:
  Sink(std::ostream& to, bool text) : out(to), ascii(text) { buffer.reserve(limit + 4096); }

  void text(const std::string& words) {
    buffer += words;
    spill();
  }
  // The values of `array` follow: `count` of them, `width` bytes each in binary.
  void begin(std::size_t width, int components) {
    size = width;
    rowLength = components;
    column = 0;
    written = 0;
  }
  void real(double value) {
    if (ascii) {
      row();
      buffer += shortest(value);
      endOfValue();
      return;
    }
    buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
    ++written;
    spill();
  }
  void whole(std::int64_t value) {
    if (ascii) {
      row();
      buffer += std::to_string(value);
      endOfValue();
      return;
    }
    if (size == 8) {
      buffer.append(reinterpret_cast<const char*>(&value), 8);
    } else if (size == 4) {
      const auto narrow = static_cast<std::int32_t>(value);
      buffer.append(reinterpret_cast<const char*>(&narrow), 4);
    } else {
      buffer.push_back(static_cast<char>(static_cast<std::uint8_t>(value)));
    }
    ++written;
    spill();
  }
  std::size_t count() const { return written; }
  void flush() {
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
  }

 private:
  static constexpr std::size_t limit = std::size_t{1} << 20;
  void row() {
    if (column == 0) buffer += "         ";
    buffer += ' ';
  }
  void endOfValue() {
    ++written;
    if (++column == rowLength) {
      buffer += '\n';
      column = 0;
    }
    spill();
  }
  void spill() {
    if (buffer.size() >= limit) flush();
  }

  std::ostream& out;
  bool ascii;
  std::string buffer;
  std::size_t size = 8;
  int rowLength = 1;
  int column = 0;
  std::size_t written = 0;
};

// One data array of a .vtu file: how VTK names it and its type, how many values it holds, and
// how they are made, in the file's order, into a sink (so that none is built whole first).
struct DataArray {
  std::string name;
  const char* type;  // Float64, Int32, Int64 or UInt8
  int components;
  std::size_t count;  // values
  std::function<void(Sink&)> produce;
  bool tuples = false;  // field data: with its number of tuples
};

std::size_t widthOf(const char* type) {
  const std::string name(type);
  if (name == "Float64" || name == "Int64") return 8;
  if (name == "Int32") return 4;
  return 1;
}

// The bytes of `count` values of the array in the appended data, its size header included.
std::uint64_t appendedSize(const DataArray& array, std::uint64_t count) {
  return sizeof(std::uint64_t) + count * widthOf(array.type);
}

// Writes the array's values, and checks that they are as many as its tag and the offsets of the
// arrays after it said.
void values(Sink& sink, const DataArray& array) {
  sink.begin(widthOf(array.type), array.components);
  array.produce(sink);
  if (sink.count() != array.count)
    throw std::logic_error("the .vtu array " + array.name + " holds another number of values than declared");
}

// The size header of `count` values of the array in the appended data.
std::string sizeHeader(const DataArray& array, std::uint64_t count) {
  const std::uint64_t size = count * widthOf(array.type);
  return std::string(reinterpret_cast<const char*>(&size), sizeof size);
}

// The opening tag of the array, of `count` values (its own count unless the file holds the
// values of several processes); in ASCII its values follow, a row of components per line.
std::string openingTag(const DataArray& array, bool ascii, std::uint64_t offset, std::uint64_t count) {
  std::string out = "        <DataArray type=\"";
  out += array.type;
  out += '"';
  if (!array.name.empty()) out.append(" Name=\"").append(array.name).append(1, '"');
  if (array.tuples)
    out += " NumberOfTuples=\"" + std::to_string(count / static_cast<std::size_t>(array.components)) + '"';
  out += " NumberOfComponents=\"" + std::to_string(array.components) + '"';
  if (!ascii) return out + " format=\"appended\" offset=\"" + std::to_string(offset) + "\"/>\n";
  return out + " format=\"ascii\">\n";
}

// The nodes and cells a file holds: the whole model, or some elements with the nodes they use,
// numbered in the model's order, or a divided model's share of one file written by every process
// (its own nodes, numbered in the mesh's global order, and its elements).
struct Rows {
  bool whole = true;
  std::size_t nodeCount = 0, cellCount = 0;
  std::vector<std::size_t> nodes, cells;  // model indices, when not whole
  std::vector<std::int64_t> number;       // each model node's number in the file, when not whole
  // A share of a file of several processes: the corners of the cells of the processes before
  // this one (where its cells' offsets start), and of every process's cells (0: these rows').
  std::int64_t cornersBefore = 0;
  std::uint64_t cornerTotal = 0;

  template <class Visit>
  void eachNode(Visit&& visit) const {
    if (whole) {
      for (std::size_t i = 0; i < nodeCount; ++i) visit(i);
    } else {
      for (const std::size_t i : nodes) visit(i);
    }
  }
  template <class Visit>
  void eachCell(Visit&& visit) const {
    if (whole) {
      for (std::size_t e = 0; e < cellCount; ++e) visit(e);
    } else {
      for (const std::size_t e : cells) visit(e);
    }
  }
  std::int64_t numberOf(int node) const { return whole ? node : number[static_cast<std::size_t>(node)]; }
};

// The grid's arrays as written: field data, point data, cell data (with `material` when any
// element has an angle), points and cells.
struct Grid {
  std::vector<DataArray> fieldData, pointData, cellData, cells;
  DataArray points;
  std::string pointAttributes, cellAttributes;
  bool withCellData = false;
  std::shared_ptr<const Rows> rows;
};

DataArray reals(std::string name, int components, std::size_t count, std::function<void(Sink&)> produce) {
  return {std::move(name), "Float64", components, count, std::move(produce)};
}

DataArray integers(std::string name, const char* type, std::size_t count, std::function<void(Sink&)> produce) {
  return {std::move(name), type, 1, count, std::move(produce)};
}

// Three components per node of a plane vector (2 values per node): its two and a zero.
DataArray planeVectors(std::string name, const std::vector<double>& values, const Rows& rows) {
  return reals(std::move(name), 3, 3 * rows.nodeCount, [&values, &rows](Sink& sink) {
    rows.eachNode([&](std::size_t i) {
      sink.real(values[2 * i]);
      sink.real(values[2 * i + 1]);
      sink.real(0.0);
    });
  });
}

DataArray component(const char* name, const std::vector<double>& values, std::size_t stride, std::size_t offset,
                    const Rows& rows) {
  return reals(name, 1, rows.nodeCount, [&values, &rows, stride, offset](Sink& sink) {
    rows.eachNode([&](std::size_t i) { sink.real(values[i * stride + offset]); });
  });
}

// The mean over each element's integration points of `stride` values per point.
DataArray cellMeans(const char* name, const Model& model, const std::vector<double>& atPoints, std::size_t stride,
                    std::size_t offset, const Rows& rows) {
  return reals(name, 1, rows.cellCount, [&model, &atPoints, &rows, stride, offset](Sink& sink) {
    const auto& elements = model.elementData();
    rows.eachCell([&](std::size_t e) {
      const int count = pointsOf(elements[e].shape);
      double mean = 0.0;
      for (int p = 0; p < count; ++p)
        mean += atPoints[stride * static_cast<std::size_t>(elements[e].firstPoint + p) + offset] / count;
      sink.real(mean);
    });
  });
}

// The nodes and cells of the whole model, or of the elements `only` (model indices) with the
// nodes they use.
std::shared_ptr<const Rows> rowsOf(const Model& model, const std::vector<int>* only) {
  const auto& elements = model.elementData();
  const std::size_t n = model.nodeData().size();
  auto rows = std::make_shared<Rows>();
  if (only == nullptr) {
    rows->nodeCount = n;
    rows->cellCount = elements.size();
    return rows;
  }
  rows->whole = false;
  rows->number.assign(n, -1);
  for (const int e : *only) rows->cells.push_back(static_cast<std::size_t>(e));
  for (const std::size_t e : rows->cells) {
    for (int a = 0; a < nodesOf(elements[e].shape); ++a)
      rows->number[static_cast<std::size_t>(elements[e].nodes[static_cast<std::size_t>(a)])] = 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (rows->number[i] < 0) continue;
    rows->number[i] = static_cast<std::int64_t>(rows->nodes.size());
    rows->nodes.push_back(i);
  }
  rows->nodeCount = rows->nodes.size();
  rows->cellCount = rows->cells.size();
  return rows;
}

// The points and cells of the rows.
void addMesh(Grid& grid, const Model& model) {
  const Rows& rows = *grid.rows;
  const auto& nodes = model.nodeData();
  const auto& elements = model.elementData();
  grid.points = reals("", 3, 3 * rows.nodeCount, [&nodes, &rows](Sink& sink) {
    rows.eachNode([&](std::size_t i) {
      sink.real(nodes[i].x);
      sink.real(nodes[i].y);
      sink.real(0.0);
    });
  });
  std::size_t corners = 0;
  rows.eachCell([&](std::size_t e) { corners += static_cast<std::size_t>(nodesOf(elements[e].shape)); });
  // 32-bit indices unless the mesh is too large for them.
  const std::uint64_t allCorners = rows.cornerTotal > 0 ? rows.cornerTotal : corners;
  const char* indexType = allCorners > 2147483647 ? "Int64" : "Int32";
  grid.cells.push_back(integers("connectivity", indexType, corners, [&elements, &rows](Sink& sink) {
    rows.eachCell([&](std::size_t e) {
      const auto& element = elements[e];
      for (int a = 0; a < nodesOf(element.shape); ++a)
        sink.whole(rows.numberOf(element.nodes[static_cast<std::size_t>(a)]));
    });
  }));
  grid.cells.push_back(integers("offsets", indexType, rows.cellCount, [&elements, &rows](Sink& sink) {
    std::int64_t offset = rows.cornersBefore;
    rows.eachCell([&](std::size_t e) {
      offset += nodesOf(elements[e].shape);
      sink.whole(offset);
    });
  }));
  // VTK_TRIANGLE 5, VTK_QUAD 9.
  grid.cells.push_back(integers("types", "UInt8", rows.cellCount, [&elements, &rows](Sink& sink) {
    rows.eachCell([&](std::size_t e) { sink.whole(elements[e].shape == Shape::quad ? 9 : 5); });
  }));
}

// This process's share of one file of a divided model: the nodes it owns, in the mesh's global
// numbering, which gives each process one contiguous block of them in rank order (so the file's
// points are process 0's nodes, then process 1's, ...), and its elements, after those of the
// processes before it. Collective.
std::shared_ptr<const Rows> shareOf(const Model& model) {
  const auto& layout = model.distribution();
  const auto& elements = model.elementData();
  auto rows = std::make_shared<Rows>();
  rows->whole = false;
  rows->number = layout.number;
  rows->nodes.assign(layout.ownNodes.begin(), layout.ownNodes.end());
  std::sort(rows->nodes.begin(), rows->nodes.end(),
            [&](std::size_t a, std::size_t b) { return layout.number[a] < layout.number[b]; });
  rows->cells.resize(elements.size());
  std::iota(rows->cells.begin(), rows->cells.end(), std::size_t{0});
  rows->nodeCount = rows->nodes.size();
  rows->cellCount = rows->cells.size();
  long long corners = 0;
  for (const auto& element : elements) corners += nodesOf(element.shape);
  const process::CollectivePhase phase("numbering the cells of a .vtu file");
  long long before = 0, total = 0;
  MPI_Exscan(&corners, &before, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  MPI_Allreduce(&corners, &total, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  // (MPI_Exscan leaves process 0's undefined.)
  rows->cornersBefore = processRank() == 0 ? 0 : before;
  rows->cornerTotal = static_cast<std::uint64_t>(total);
  return rows;
}

// The results of the whole model, or of the elements of `rows` with the nodes they use.
Grid gridOf(const Model& model, std::shared_ptr<const Rows> shared) {
  Grid grid;
  grid.rows = std::move(shared);
  const Rows& rows = *grid.rows;
  grid.pointAttributes = " Vectors=\"displacement\" Scalars=\"N11\"";
  grid.cellAttributes = " Scalars=\"N11\"";
  grid.withCellData = true;
  auto& pointData = grid.pointData;
  auto& cellData = grid.cellData;

  pointData.push_back(planeVectors("displacement", model.displacements(), rows));
  pointData.push_back(planeVectors("reaction", model.reactions(), rows));
  const char* resultantNames[3] = {"N11", "N22", "N12"};
  const char* strainNames[3] = {"eps11", "eps22", "gamma12"};
  for (std::size_t r = 0; r < 3; ++r)
    pointData.push_back(component(resultantNames[r], model.nodalResultants(), 3, r, rows));
  for (std::size_t r = 0; r < 3; ++r)
    pointData.push_back(component(strainNames[r], model.nodalStrains(), 3, r, rows));

  for (std::size_t r = 0; r < 3; ++r)
    cellData.push_back(cellMeans(resultantNames[r], model, model.pointResultants(), 3, r, rows));
  for (std::size_t r = 0; r < 3; ++r)
    cellData.push_back(cellMeans(strainNames[r], model, model.pointStrains(), 3, r, rows));
  const auto& elements = model.elementData();
  const auto& owners = model.distribution().elementOwner;
  cellData.push_back(integers("element", "Int32", rows.cellCount, [&elements, &rows](Sink& sink) {
    rows.eachCell([&](std::size_t e) { sink.whole(elements[e].tag); });
  }));
  cellData.push_back(integers("section", "Int32", rows.cellCount, [&elements, &rows](Sink& sink) {
    rows.eachCell([&](std::size_t e) { sink.whole(elements[e].sectionTag); });
  }));
  // The process that evaluated each element (all 0 on one process), to see the partition.
  cellData.push_back(integers("partition", "Int32", rows.cellCount, [&owners, &rows](Sink& sink) {
    rows.eachCell([&](std::size_t e) { sink.whole(e < owners.size() ? owners[e] : 0); });
  }));
  cellData.push_back(reals("angle", 1, rows.cellCount, [&elements, &rows](Sink& sink) {
    rows.eachCell([&](std::size_t e) { sink.real(elements[e].angle); });
  }));
  if (model.anyAngle()) {
    // In each element's material axes, named apart from the global components.
    const char* materialNames[6] = {"eps11_material", "eps22_material", "gamma12_material",
                                    "N11_material",   "N22_material",   "N12_material"};
    for (std::size_t r = 0; r < 6; ++r)
      cellData.push_back(cellMeans(materialNames[r], model, model.pointMaterialValues(), 6, r, rows));
  }
  addMesh(grid, model);
  return grid;
}

#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char* byteOrder = "BigEndian";
#else
constexpr const char* byteOrder = "LittleEndian";
#endif

// Writes the XML with every array's offset in the appended data (known from the arrays' sizes),
// then the values array by array as they are made. With `divided`, collective: every process
// gives its share of each array (its rows of it), and process 0 writes the file, with its own
// share of an array and then each other process's in rank order, one share at a time, so that no
// process ever holds more than one process's values of one array; field data is process 0's.
void writeGrid(const Grid& grid, const std::string& path, bool ascii, bool divided = false) {
  const int rank = divided ? processRank() : 0;
  const int size = divided ? processCount() : 1;
  std::vector<const DataArray*> order;
  for (const auto& array : grid.fieldData) order.push_back(&array);
  const std::size_t firstShared = order.size();
  for (const auto& array : grid.pointData) order.push_back(&array);
  if (grid.withCellData) {
    for (const auto& array : grid.cellData) order.push_back(&array);
  }
  order.push_back(&grid.points);
  for (const auto& array : grid.cells) order.push_back(&array);
  // The values of each array in the file, then its points and cells.
  std::vector<unsigned long long> totals;
  for (std::size_t k = 0; k < order.size(); ++k)
    totals.push_back(k < firstShared && rank != 0 ? 0 : order[k]->count);
  totals.push_back(grid.rows->nodeCount);
  totals.push_back(grid.rows->cellCount);
  std::unique_ptr<process::CollectivePhase> phase;
  if (divided) {
    phase = std::make_unique<process::CollectivePhase>("writing a .vtu file");
    MPI_Allreduce(MPI_IN_PLACE, totals.data(), static_cast<int>(totals.size()), MPI_UNSIGNED_LONG_LONG, MPI_SUM,
                  MPI_COMM_WORLD);
  }

  std::unique_ptr<PendingFile> file;
  std::ofstream out;
  std::unique_ptr<Sink> sink;
  std::string failure;
  if (rank == 0) {
    try {
      file = std::make_unique<PendingFile>(path);
      out.open(file->name(), std::ios::binary | std::ios::trunc);
      sink = std::make_unique<Sink>(out, ascii);
    } catch (const std::exception& refused) {
      failure = refused.what();
    }
  }
  settle(divided, failure);
  const auto text = [&](const std::string& words) {
    if (rank == 0) sink->text(words);
  };
  // The values of array k: this process's share, and on process 0 every other's after its own.
  constexpr unsigned long long refused = ~0ULL;
  constexpr std::size_t chunk = std::size_t{1} << 24;
  const auto put = [&](std::size_t k) {
    const DataArray& array = *order[k];
    if (rank == 0) {
      try {
        values(*sink, array);
      } catch (const std::exception& wrong) {
        if (failure.empty()) failure = wrong.what();
      }
      if (k < firstShared) return;
      std::string received;
      for (int from = 1; from < size; ++from) {
        unsigned long long length = 0;
        MPI_Recv(&length, 1, MPI_UNSIGNED_LONG_LONG, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (length == refused) {
          if (failure.empty())
            failure = "process " + std::to_string(from) + " could not give its values of " +
                      (array.name.empty() ? std::string("the points") : array.name);
          continue;
        }
        for (unsigned long long at = 0; at < length; at += chunk) {
          received.resize(static_cast<std::size_t>(std::min<unsigned long long>(chunk, length - at)));
          MPI_Recv(received.data(), static_cast<int>(received.size()), MPI_CHAR, from, 0, MPI_COMM_WORLD,
                   MPI_STATUS_IGNORE);
          sink->text(received);
        }
      }
      return;
    }
    if (k < firstShared) return;
    std::ostringstream share;
    unsigned long long length = refused;
    std::string bytes;
    try {
      Sink mine(share, ascii);
      values(mine, array);
      mine.flush();
      bytes = share.str();
      length = bytes.size();
    } catch (const std::exception&) {
      length = refused;
    }
    MPI_Send(&length, 1, MPI_UNSIGNED_LONG_LONG, 0, 0, MPI_COMM_WORLD);
    if (length == refused) return;
    for (unsigned long long at = 0; at < length; at += chunk) {
      const auto part = static_cast<int>(std::min<unsigned long long>(chunk, length - at));
      MPI_Send(bytes.data() + at, part, MPI_CHAR, 0, 0, MPI_COMM_WORLD);
    }
  };

  std::uint64_t offset = 0;
  std::size_t next = 0;
  const auto tag = [&] {
    const std::size_t k = next++;
    text(openingTag(*order[k], ascii, offset, totals[k]));
    offset += appendedSize(*order[k], totals[k]);
    if (ascii) {
      put(k);
      text("        </DataArray>\n");
    }
  };
  text(std::string("<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"") +
       byteOrder + "\" header_type=\"UInt64\">\n  <UnstructuredGrid>\n");
  if (!grid.fieldData.empty()) {
    text("    <FieldData>\n");
    for (std::size_t k = 0; k < grid.fieldData.size(); ++k) tag();
    text("    </FieldData>\n");
  }
  text("    <Piece NumberOfPoints=\"" + std::to_string(totals[order.size()]) + "\" NumberOfCells=\"" +
       std::to_string(totals[order.size() + 1]) + "\">\n");
  text("      <PointData" + grid.pointAttributes + ">\n");
  for (std::size_t k = 0; k < grid.pointData.size(); ++k) tag();
  text("      </PointData>\n");
  if (grid.withCellData) {
    text("      <CellData" + grid.cellAttributes + ">\n");
    for (std::size_t k = 0; k < grid.cellData.size(); ++k) tag();
    text("      </CellData>\n");
  }
  text("      <Points>\n");
  tag();
  text("      </Points>\n      <Cells>\n");
  for (std::size_t k = 0; k < grid.cells.size(); ++k) tag();
  text("      </Cells>\n    </Piece>\n  </UnstructuredGrid>\n");
  if (!ascii) {
    text("  <AppendedData encoding=\"raw\">\n   _");
    for (std::size_t k = 0; k < order.size(); ++k) {
      text(sizeHeader(*order[k], totals[k]));
      put(k);
    }
    text("\n  </AppendedData>\n");
  }
  text("</VTKFile>\n");
  if (rank == 0) {
    try {
      sink->flush();
      out.flush();
      if (!out) throw ModelError("cannot write \"" + path + "\": the write failed (is the disk full?)");
      out.close();
      if (failure.empty()) file->finish();
    } catch (const std::exception& unwritten) {
      if (failure.empty()) failure = unwritten.what();
    }
  }
  settle(divided, failure);
}

// The declaration of an array in a .pvtu file: its name, type and components.
void declare(std::string& text, const DataArray& array) {
  text += "      <PDataArray type=\"";
  text += array.type;
  text += '"';
  if (!array.name.empty()) text.append(" Name=\"").append(array.name).append(1, '"');
  text += " NumberOfComponents=\"" + std::to_string(array.components) + "\"/>\n";
}

}  // namespace

void writeVtu(const Model& model, const std::string& path, bool ascii) {
  requireSolved(model);
  if (model.divided()) {
    writeGrid(gridOf(model, shareOf(model)), path, ascii, true);
    return;
  }
  writeGrid(gridOf(model, rowsOf(model, nullptr)), path, ascii);
}

void writeState(const Model& model, const std::string& path, const std::vector<StateVector>& vectors,
                const std::vector<StateNumber>& numbers, bool ascii) {
  Grid grid;
  grid.rows = model.divided() ? shareOf(model) : rowsOf(model, nullptr);
  for (const auto& [name, value] : numbers) {
    DataArray array = reals(name, 1, 1, [value = value](Sink& sink) { sink.real(value); });
    array.tuples = true;
    grid.fieldData.push_back(std::move(array));
  }
  if (!vectors.empty()) grid.pointAttributes = " Vectors=\"" + vectors[0].first + "\"";
  for (const auto& [name, values] : vectors) {
    if (values->size() != 2 * model.nodeData().size())
      throw std::logic_error("a state's vector " + name + " holds another number of values than 2 per node");
    grid.pointData.push_back(planeVectors(name, *values, *grid.rows));
  }
  addMesh(grid, model);
  writeGrid(grid, path, ascii, model.divided());
}

std::string piecePath(const std::string& path, int rank) {
  std::filesystem::path target(path);
  target.replace_filename(target.stem().string() + "_" + std::to_string(rank) + ".vtu");
  return target.string();
}

void writePvtu(const Model& model, const std::string& path, bool ascii, int rank, int size) {
  requireSolved(model);
  if (std::filesystem::path(path).extension() != ".pvtu") {
    throw ModelError("a parallel VTK file's name ends in .pvtu, not \"" + path + "\"");
  }
  // This process's elements: those it evaluated (all of them on one process).
  std::vector<int> own;
  const auto& owners = model.distribution().elementOwner;
  for (std::size_t e = 0; e < model.elementData().size(); ++e) {
    if ((e < owners.size() ? owners[e] : 0) == rank) own.push_back(static_cast<int>(e));
  }
  const Grid grid = gridOf(model, rowsOf(model, &own));
  writeGrid(grid, piecePath(path, rank), ascii);
  if (rank != 0) return;
  std::string text = "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"1.0\" byte_order=\"";
  text += byteOrder;
  text +=
      "\" header_type=\"UInt64\">\n  <PUnstructuredGrid GhostLevel=\"0\">\n    <PPointData Vectors=\"displacement\" Scalars=\"N11\">\n";
  for (const auto& array : grid.pointData) declare(text, array);
  text += "    </PPointData>\n    <PCellData Scalars=\"N11\">\n";
  for (const auto& array : grid.cellData) declare(text, array);
  text += "    </PCellData>\n    <PPoints>\n";
  declare(text, grid.points);
  text += "    </PPoints>\n";
  for (int piece = 0; piece < size; ++piece) {
    text += "    <Piece Source=\"" + std::filesystem::path(piecePath(path, piece)).filename().string() + "\"/>\n";
  }
  text += "  </PUnstructuredGrid>\n</VTKFile>\n";
  PendingFile file(path);
  {
    std::ofstream out(file.name(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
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
import numpy as np
values = np.asarray(vs)
X, Y = np.asarray(xs), np.asarray(ys)
T = np.asarray(tris)
# The colours span the 1st to the 99th percentile of the values over the model's area (each
# node weighted by a third of the area of its triangles), so that a peak confined to a few small
# elements (a stress concentration on a refined mesh) does not squeeze the rest into one colour;
# values beyond are drawn in the end colours and the colour bar is extended on that side. The
# peak is marked with its value, and an inset shows its neighbourhood enlarged.
areas = 0.5 * np.abs((X[T[:, 1]] - X[T[:, 0]]) * (Y[T[:, 2]] - Y[T[:, 0]]) -
                     (X[T[:, 2]] - X[T[:, 0]]) * (Y[T[:, 1]] - Y[T[:, 0]]))
weight = np.zeros(len(values))
for k in range(3):
    np.add.at(weight, T[:, k], areas / 3)
order = np.argsort(values)
def percentile(q, among=None):
    chosen = order if among is None else order[among[order]]
    total = np.cumsum(weight[chosen])
    at = np.searchsorted(total, q / 100 * total[-1])
    return float(values[chosen[min(at, len(chosen) - 1)]])
low, high = percentile(1), percentile(99)
if not high > low:
    low, high = float(values.min()), float(values.max())
if not high > low:
    low, high = low - 1, high + 1
extend = {(False, False): "neither", (True, False): "min", (False, True): "max", (True, True): "both"}[
    (bool(values.min() < low), bool(values.max() > high))]
triangulation = mtri.Triangulation(xs, ys, tris)
peak = int(np.argmax(np.abs(values)))
enlarge = m > 50 and values[peak] > high
if enlarge:
    fig, (ax, zoom) = plt.subplots(2, 1, figsize=(8, 10), dpi=120, height_ratios=[1, 1.6])
else:
    fig, ax = plt.subplots(figsize=(8, 6), dpi=120)
def draw(axes, width, low, high):
    shaded = axes.tripcolor(triangulation, vs, shading="gouraud", cmap="viridis", vmin=low, vmax=high)
    if m <= 20000:
        from matplotlib.collections import PolyCollection
        axes.add_collection(PolyCollection([[(xs[i], ys[i]) for i in c] for c in cells], facecolors="none",
                                           edgecolors="k", linewidths=width))
    return shaded
shaded = draw(ax, 0.2, low, high)
fig.colorbar(shaded, ax=ax, label=label + "\n(1st to 99th\npercentile of the area)", shrink=0.9, extend=extend)
ax.plot([xs[peak]], [ys[peak]], marker="o", markersize=9, markerfacecolor="none", markeredgecolor="red",
        markeredgewidth=1.5)
ax.annotate("peak %s = %.4g" % (label, values[peak]), (xs[peak], ys[peak]), xytext=(12, 12),
            textcoords="offset points", color="red")
size = max(X.max() - X.min(), Y.max() - Y.min())
if enlarge:
    # The peak's neighbourhood, a window of a sixth of the model's size kept within the model,
    # coloured from the 1st to the 99.9th percentile of the window's area: the concentration.
    inset = zoom
    r = size / 12
    x0 = min(max(X[peak] - r, X.min()), X.max() - 2 * r)
    y0 = min(max(Y[peak] - r, Y.min()), Y.max() - 2 * r)
    window = (X >= x0) & (X <= x0 + 2 * r) & (Y >= y0) & (Y <= y0 + 2 * r)
    near = (percentile(1, window), percentile(99.9, window))
    fig.colorbar(draw(inset, 0.1, *near), ax=inset, shrink=0.9,
                 label=label + " near the peak\n(1st to 99.9th percentile\nof the area shown)",
                 extend={(False, False): "neither", (True, False): "min", (False, True): "max",
                         (True, True): "both"}[(bool(values[window].min() < near[0]),
                                                bool(values[window].max() > near[1]))])
    inset.set_xlim(x0, x0 + 2 * r)
    inset.set_ylim(y0, y0 + 2 * r)
    inset.set_aspect("equal")
    inset.plot([xs[peak]], [ys[peak]], marker="o", markersize=9, markerfacecolor="none", markeredgecolor="red",
               markeredgewidth=1.5)
    inset.set_title("near the peak, enlarged")
ax.set_aspect("equal")
ax.set_title(sys.argv[4])
fig.savefig(out, format="png", bbox_inches="tight")
)PY";

void drawPicture(PendingFile& file, const std::string& nodeLines, const std::string& cellLines,
                 const unsigned long long counts[2], const std::string& resultant, double scale) {
  const std::string& path = file.target();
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
    out << counts[0] << ' ' << counts[1] << '\n' << nodeLines << cellLines;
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
    throw ModelError("the picture \"" + path +
                     "\" was not drawn: python3 with matplotlib failed "
                     "(its message is on standard error; Debian: python3-matplotlib)");
  }
  file.finish();
}

}  // namespace

void writePicture(const Model& model, const std::string& path, const std::string& resultant, double scale) {
  requireSolved(model);
  int component = -1;
  if (resultant == "N11") component = 0;
  if (resultant == "N22") component = 1;
  if (resultant == "N12") component = 2;
  if (component < 0) throw ModelError("the resultant must be N11, N22 or N12, not \"" + resultant + "\"");
  if (!std::isfinite(scale) || scale < 0) throw ModelError("the displacement scale must be a finite number >= 0");
  // A divided model is drawn by process 0 from what is drawn alone, gathered there: each
  // process's own nodes (displaced, with the value) and its elements' corners, in the mesh's
  // global numbering; the model itself stays divided.
  const bool divided = model.divided();
  const int rank = divided ? processRank() : 0;
  const int size = divided ? processCount() : 1;
  std::unique_ptr<PendingFile> file;
  {
    std::string failure;
    if (rank == 0) {
      try {
        file = std::make_unique<PendingFile>(path);
      } catch (const std::exception& refused) {
        failure = refused.what();
      }
    }
    settle(divided, failure);
  }
  const auto& nodes = model.nodeData();
  const auto& u = model.displacements();
  const auto& layout = model.distribution();
  std::vector<std::size_t> drawn;
  if (divided) {
    drawn.assign(layout.ownNodes.begin(), layout.ownNodes.end());
    std::sort(drawn.begin(), drawn.end(),
              [&](std::size_t a, std::size_t b) { return layout.number[a] < layout.number[b]; });
  } else {
    drawn.resize(nodes.size());
    std::iota(drawn.begin(), drawn.end(), std::size_t{0});
  }
  if (scale == 0) {
    // xmin, ymin, -xmax, -ymax, -largest: the smallest of each over the processes.
    double extent[5] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, 0};
    for (const std::size_t i : drawn) {
      extent[0] = std::min(extent[0], nodes[i].x);
      extent[2] = std::min(extent[2], -nodes[i].x);
      extent[1] = std::min(extent[1], nodes[i].y);
      extent[3] = std::min(extent[3], -nodes[i].y);
      extent[4] = std::min(extent[4], -std::hypot(u[2 * i], u[2 * i + 1]));
    }
    if (divided) {
      const process::CollectivePhase phase("the extent of a picture");
      MPI_Allreduce(MPI_IN_PLACE, extent, 5, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
    }
    const double largest = -extent[4];
    scale = largest > 0 ? 0.05 * std::max(-extent[2] - extent[0], -extent[3] - extent[1]) / largest : 1;
  }
  // The lines of the nodes and of the cells, this process's.
  const auto& elements = model.elementData();
  const auto& values = model.nodalResultants();
  std::string nodeLines, cellLines;
  for (const std::size_t i : drawn) {
    nodeLines += shortest(nodes[i].x + scale * u[2 * i]) + ' ' + shortest(nodes[i].y + scale * u[2 * i + 1]) +
                 ' ' + shortest(values[3 * i + static_cast<std::size_t>(component)]) + '\n';
  }
  for (const auto& element : elements) {
    for (int a = 0; a < nodesOf(element.shape); ++a) {
      const auto node = static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)]);
      cellLines += std::to_string(divided ? layout.number[node] : static_cast<std::int64_t>(node)) + ' ';
    }
    cellLines += '\n';
  }
  unsigned long long counts[2] = {drawn.size(), elements.size()};
  if (divided) {
    const process::CollectivePhase phase("gathering a picture");
    MPI_Allreduce(MPI_IN_PLACE, counts, 2, MPI_UNSIGNED_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
    // Every process's lines on process 0, nodes then cells, each in rank order.
    const auto gather = [rank, size](std::string& lines) {
      int length = static_cast<int>(lines.size());
      std::vector<int> lengths(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size), 0);
      MPI_Allgather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, MPI_COMM_WORLD);
      long long total = 0;
      for (int p = 0; p < size; ++p) {
        starts[static_cast<std::size_t>(p)] = static_cast<int>(std::min<long long>(total, 2147483647));
        total += lengths[static_cast<std::size_t>(p)];
      }
      // (Every process knows the total, so all refuse together.)
      if (total > 2147483647) throw ModelError("the picture's data are too large to draw (over 2 GB of text)");
      std::string all;
      if (rank == 0) all.resize(static_cast<std::size_t>(total));
      MPI_Gatherv(lines.data(), length, MPI_CHAR, all.data(), lengths.data(), starts.data(), MPI_CHAR, 0,
                  MPI_COMM_WORLD);
      lines = std::move(all);
    };
    gather(nodeLines);
    gather(cellLines);
  }
  std::string failure;
  if (rank == 0) {
    try {
      drawPicture(*file, nodeLines, cellLines, counts, resultant, scale);
    } catch (const std::exception& undrawn) {
      failure = undrawn.what();
    }
  }
  settle(divided, failure);
}

}  // namespace zdx::membrane
