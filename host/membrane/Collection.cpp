#include "host/membrane/Collection.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/membrane/Model.h"

namespace zdx::membrane {
namespace {

std::string shortest(double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// The characters a file name may hold inside an XML attribute.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace

Series::Series(std::string pvdPath) : collection(std::move(pvdPath)) {
  const std::filesystem::path target(collection);
  if (target.extension() != ".pvd" || target.stem().empty()) {
    throw ModelError("a series is written to a ParaView collection whose name ends in .pvd, not \"" + collection +
                     "\"");
  }
  std::error_code failure;
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, failure)) {
    throw ModelError("cannot write \"" + collection + "\": the folder \"" + folder.string() + "\" does not exist");
  }
}

std::string Series::stepPath(int step, const std::string& extension) const {
  char number[16];
  std::snprintf(number, sizeof number, "_%04d", step);
  std::filesystem::path target(collection);
  target.replace_filename(target.stem().string() + number + extension);
  return target.string();
}

void Series::add(double time, const std::string& file) {
  if (!std::isfinite(time)) throw ModelError("the time of a step of a series must be finite");
  steps.push_back({time, std::filesystem::path(file).filename().string()});
  write();
}

void Series::write() const {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"1.0\" byte_order=\"LittleEndian\">\n  <Collection>\n";
  for (const auto& step : steps) {
    text += "    <DataSet timestep=\"" + shortest(step.time) + "\" part=\"0\" file=\"" + escaped(step.file) +
            "\"/>\n";
  }
  text += "  </Collection>\n</VTKFile>\n";
  // A name of this process's own: two runs writing the same collection (tests in one folder,
  // say) never rename each other's half-written file.
  const std::string temporary = collection + ".part" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw ModelError("cannot write \"" + collection + "\": the write failed");
    }
  }
  if (std::rename(temporary.c_str(), collection.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    throw ModelError("cannot write \"" + collection + "\": " + reason);
  }
}

}  // namespace zdx::membrane
