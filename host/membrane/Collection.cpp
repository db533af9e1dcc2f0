/*
 * Keeps the list of a series' states in memory and writes it out as an XML index after each
 * addition. The constructor checks the target path and sets the folder, memberPath names a state's
 * file, and add appends an entry and calls write, which fills a temporary file and renames it over
 * the index. Failures of these checks and writes surface as ModelError.
 */
#include "host/membrane/Collection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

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

Collection::Collection(std::string pvdPath) : collection(std::move(pvdPath)) {
  const std::filesystem::path target(collection);
  if (target.extension() != ".pvd" || target.stem().empty()) {
    throw ModelError("a series is written to a .pvd file, not \"" + collection + "\"");
  }
  // With an error code, is_directory returns false instead of throwing, so a folder that cannot be
  // examined is refused below too.
  std::error_code failure;
  // A bare "steps.pvd" has an empty parent path, which stands for the current folder.
  const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(parent, failure)) {
    throw ModelError("cannot write \"" + collection + "\": the folder \"" + parent.string() + "\" does not exist");
  }
  if (std::filesystem::is_directory(target, failure))
    throw ModelError("cannot write \"" + collection + "\": it is a folder");
  folder = parent.string();
}

std::string Collection::memberPath(long number, int digits, const std::string& extension) const {
  char text[32];
  // For "out/steps.pvd", number 7 and 4 digits this gives "out/steps_0007.vtu"; 12345 keeps all
  // five digits.
  std::snprintf(text, sizeof text, "_%0*ld", digits, number);
  std::filesystem::path target(collection);
  target.replace_filename(target.stem().string() + text + extension);
  return target.string();
}

void Collection::add(double time, const std::string& file) {
  if (!std::isfinite(time)) throw ModelError("the time of a state of a series must be finite");
  // The folder part is dropped, because entries are relative to the collection's folder.
  states.push_back({time, std::filesystem::path(file).filename().string()});
  try {
    write();
  } catch (...) {
    // Keeps the list in step with the file on disk: a state that could not be written does not
    // reappear at the next add.
    states.pop_back();
    throw;
  }
}

void Collection::write() const {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"1.0\" byte_order=\"LittleEndian\">\n  <Collection>\n";
  for (const auto& state : states) {
    text += "    <DataSet timestep=\"" + shortest(state.time) + "\" part=\"0\" file=\"" + escaped(state.file) +
            "\"/>\n";
  }
  text += "  </Collection>\n</VTKFile>\n";
  // A name of its own in the same folder (so the rename replaces the collection at once): two
  // runs writing the same collection never rename each other's half-written file.
  std::string temporary = (std::filesystem::path(folder) /
                           ("." + std::filesystem::path(collection).filename().string() + ".XXXXXX"))
                              .string();
  // mkstemp replaces the X's in place, so temporary holds the real name from here on.
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) throw ModelError("cannot write \"" + collection + "\": " + std::strerror(errno));
  close(descriptor);
  bool good = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Buffered text may fail only when it reaches the disk, so the flush must come before the
    // state is tested.
    out.flush();
    good = static_cast<bool>(out);
  }
  // mkstemp's file is private to its owner; a collection is as readable as any other file.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once; a mask of 022 gives mode
  // 0644.
  umask(mask);
  ::chmod(temporary.c_str(), 0666 & ~mask);
  // After a failed write the rename is not tried, and the previous collection stays in place.
  if (!good || std::rename(temporary.c_str(), collection.c_str()) != 0) {
    // The reason is taken before the remove, which may change errno.
    const std::string reason = good ? std::strerror(errno) : "the write failed (is the disk full?)";
    std::remove(temporary.c_str());
    throw ModelError("cannot write \"" + collection + "\": " + reason);
  }
}

}  // namespace zdx::membrane
