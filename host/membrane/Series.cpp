#include "host/membrane/Series.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/membrane/Element.h"

namespace zdx::membrane {
namespace {

std::string shortest(double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// A file name as an XML attribute's value.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Writes `fill` into a temporary file in `folder` and renames it to `name` there.
template <class Fill>
void writeWhole(const std::string& folder, const std::string& name, Fill&& fill) {
  const std::string target = (std::filesystem::path(folder) / name).string();
  std::string temporary = (std::filesystem::path(folder) / ("." + name + ".XXXXXX")).string();
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    throw ModelError("cannot write \"" + target + "\": " + std::strerror(errno));
  }
  close(descriptor);
  bool good = false;
  {
    std::ofstream out(temporary, std::ios::trunc);
    fill(out);
    out.flush();
    good = static_cast<bool>(out);
  }
  const mode_t mask = umask(0);
  umask(mask);
  ::chmod(temporary.c_str(), 0666 & ~mask);
  if (!good || std::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string reason = good ? std::strerror(errno) : "the write failed (is the disk full?)";
    std::remove(temporary.c_str());
    throw ModelError("cannot write \"" + target + "\": " + reason);
  }
}

}  // namespace

StateSeries::StateSeries(const Model& of, std::string file) : model(of), path(std::move(file)) {
  const std::filesystem::path target(path);
  if (target.extension() != ".pvd" || target.stem().empty()) {
    throw ModelError("a series is written to a .pvd file, not \"" + path + "\"");
  }
  std::error_code failure;
  const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(parent, failure)) {
    throw ModelError("cannot write \"" + path + "\": the folder \"" + parent.string() + "\" does not exist");
  }
  if (std::filesystem::is_directory(target, failure))
    throw ModelError("cannot write \"" + path + "\": it is a folder");
  folder = parent.string();
  stem = target.stem().string();
}

StateSeries::~StateSeries() {
  if (finished) return;
  for (const auto& state : written) std::remove((std::filesystem::path(folder) / state.second).c_str());
}

void StateSeries::add(double time, const std::vector<Field>& vectors, const std::vector<Number>& numbers) {
  char number[16];
  std::snprintf(number, sizeof number, "_%05zu.vtu", written.size());
  const std::string name = stem + number;
  const auto& nodes = model.nodeData();
  const auto& elements = model.elementData();
  writeWhole(folder, name, [&](std::ofstream& out) {
    out << "<?xml version=\"1.0\"?>\n"
           "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n"
           "  <UnstructuredGrid>\n";
    if (!numbers.empty()) {
      out << "    <FieldData>\n";
      for (const auto& [label, value] : numbers) {
        out << "      <DataArray type=\"Float64\" Name=\"" << label << "\" NumberOfTuples=\"1\" format=\"ascii\">"
            << shortest(value) << "</DataArray>\n";
      }
      out << "    </FieldData>\n";
    }
    out << "    <Piece NumberOfPoints=\"" << nodes.size() << "\" NumberOfCells=\"" << elements.size() << "\">\n";
    out << "      <PointData" << (vectors.empty() ? "" : " Vectors=\"" + vectors[0].first + "\"") << ">\n";
    for (const auto& [label, values] : vectors) {
      out << "        <DataArray type=\"Float64\" Name=\"" << label
          << "\" NumberOfComponents=\"3\" format=\"ascii\">\n";
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        out << "          " << shortest((*values)[2 * i]) << ' ' << shortest((*values)[2 * i + 1]) << " 0\n";
      }
      out << "        </DataArray>\n";
    }
    out << "      </PointData>\n      <Points>\n"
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
  });
  written.emplace_back(time, name);
}

void StateSeries::finish() {
  const std::string name = std::filesystem::path(path).filename().string();
  writeWhole(folder, name, [&](std::ofstream& out) {
    out << "<?xml version=\"1.0\"?>\n"
           "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
           "  <Collection>\n";
    for (const auto& [time, file] : written) {
      out << "    <DataSet timestep=\"" << shortest(time) << "\" group=\"\" part=\"0\" file=\"" << escaped(file)
          << "\"/>\n";
    }
    out << "  </Collection>\n</VTKFile>\n";
  });
  finished = true;
}

}  // namespace zdx::membrane
