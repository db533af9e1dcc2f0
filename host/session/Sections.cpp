/*
 * Holds the run's sections by tag and carries out the script's operations on them. A plug-in's
 * factory function makes each section, which then belongs to the container until it is removed or
 * everything is cleared. Most operations follow one path: find the section or throw, check its
 * state where the result depends on it, call it, then check the status or the storage it answered
 * with. Vectors and matrices are passed on by reference without copying, so callers that keep
 * values must copy them, as valuesOf and tableOf do.
 */
#include "host/session/Sections.h"

#include <new>
#include <sstream>
#include <utility>

#include "host/CommandWords.h"
#include "host/TextStream.h"
#include "host/session/ScriptError.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "tagged/TaggedObjectIter.h"

namespace zdx::session {
namespace {

// Serves a command's words to the plug-in for the length of one call, whatever way it ends.
class CurrentCommand {
 public:
  explicit CurrentCommand(std::vector<std::string> given) : words(std::move(given)) { words.activate(); }
  ~CurrentCommand() { CommandWords::deactivate(); }
  // A copy would end the command a second time, possibly while the first object still needs it.
  CurrentCommand(const CurrentCommand&) = delete;
  CurrentCommand& operator=(const CurrentCommand&) = delete;

 private:
  CommandWords words;
};

}  // namespace

// Meant for messages and headers, not for splitting again: a word that contains a space looks like
// two, and empty words at the start leave no trace.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string sectionName(int tag) { return "section " + std::to_string(tag); }

// Deletes through the base class, as remove does, which relies on the base having a virtual
// destructor.
void deleteSection(Section* section) { delete static_cast<TaggedObject*>(section); }

Sections::~Sections() { clear(); }

void Sections::clear() { stored.clear(true); }

// Gives null for an unknown tag, where find throws. The cast holds because create, the one place
// that adds to the container, adds nothing but sections.
Section* Sections::lookup(int tag) { return static_cast<Section*>(stored.findComponent(tag)); }

Section& Sections::find(const std::string& command, int tag) {
  TaggedObject* object = stored.findComponent(tag);
  if (object == nullptr) throw ScriptError(command + ": no section with tag " + std::to_string(tag));
  return *static_cast<Section*>(object);
}

int Sections::create(const std::string& command, PluginRegistry& registry, const std::string& type,
                     std::vector<std::string> words, const std::function<void()>& refused) {
  const SectionCommandFunction makeSection = registry.sectionCommand(command, type);
  // Kept for the message below, since the words themselves are moved away before the plug-in runs.
  const std::string given = joined(words);
  void* made = nullptr;
  {
    // The inner block ends the command as soon as the factory returns or throws, before its result
    // is looked at.
    CurrentCommand current(std::move(words));
    try {
      made = makeSection();
    } catch (const std::bad_alloc&) {
      throw ScriptError(command + ": out of memory in ZDX_" + type);
    } catch (const std::exception& failure) {
      throw ScriptError(command + ": ZDX_" + type + " failed: " + failure.what());
    } catch (...) {
      throw ScriptError(command + ": ZDX_" + type + " failed");
    }
  }
  if (made == nullptr) {
    // The callback is optional, and calling an empty std::function would throw an error of its own
    // in place of the message below.
    if (refused) refused();
    throw ScriptError(command + ": the plug-in " + quoted(type) + " made no section from " + quoted(given) +
                      " (its message is on standard error)");
  }
  Section* created = asSection(made);
  // The tag is known only once the section is made, so a duplicate is found late. If section 1
  // exists and the plug-in makes another 1, the new one is deleted and the old one stays.
  const int tag = created->getTag();
  if (stored.findComponent(tag) != nullptr) {
    deleteSection(created);
    throw ScriptError(command + ": a section with tag " + std::to_string(tag) + " already exists");
  }
  if (!stored.addComponent(created)) {
    // The container did not take the section, so it still belongs to this function.
    deleteSection(created);
    throw ScriptError(command + ": section " + std::to_string(tag) + " could not be stored");
  }
  return tag;
}

std::vector<int> Sections::tags() {
  std::vector<int> result;
  result.reserve(static_cast<std::size_t>(stored.componentCount()));
  TaggedObjectIter& each = stored.iterate();
  while (TaggedObject* object = each.next()) result.push_back(object->getTag());
  return result;
}

// An unknown tag is ignored. The container only gives the object up, so it is deleted here;
// recorders that use the section must be closed before this.
void Sections::remove(int tag) {
  TaggedObject* object = stored.removeComponent(tag);
  if (object != nullptr) delete object;
}

// A section with 3 components and a trial deformation of 2 values is refused. Recorders make the
// same check before each fetch.
void Sections::requireFullDeformation(const std::string& command, int tag, Section& found) {
  const int held = found.getDeformation().size;
  const int order = found.getComponentCount();
  if (held != order) [[unlikely]] {
    throw ScriptError(command + ": " + sectionName(tag) + " holds a trial deformation of " + std::to_string(held) +
                      " values but has " + std::to_string(order) +
                      " components; set all of them with \"sec trial " + std::to_string(tag) + " ...\"");
  }
}

void Sections::requireStatus(const std::string& command, int tag, const char* operation, int status) {
  // Zero and positive statuses both count as success.
  if (status < 0) {
    throw ScriptError(command + ": " + operation + " of " + sectionName(tag) + " failed with status " +
                      std::to_string(status));
  }
}

std::vector<double> Sections::valuesOf(const std::string& command, int tag, const Vector& vector) {
  const Vector& values = checked(command, tag, vector);
  if (values.size <= 0) return {};
  return std::vector<double>(values.data, values.data + values.size);
}

const Vector& Sections::checked(const std::string& command, int tag, const Vector& vector) {
  // Null storage is accepted for an empty vector, so readers must look at the size before they
  // touch the data.
  if (vector.size > 0 && vector.data == nullptr) [[unlikely]] {
    throw ScriptError(command + ": " + sectionName(tag) + " answered a vector without values");
  }
  return vector;
}

const Matrix& Sections::checked(const std::string& command, int tag, const Matrix& matrix) {
  if (matrix.rows > 0 && matrix.cols > 0 && matrix.data == nullptr) [[unlikely]] {
    throw ScriptError(command + ": " + sectionName(tag) + " answered a matrix without values");
  }
  return matrix;
}

Table Sections::tableOf(const Matrix& matrix) {
  Table table;
  if (matrix.rows <= 0 || matrix.cols <= 0) return table;
  table.rows = matrix.rows;
  table.cols = matrix.cols;
  // Both factors are widened before multiplying, so a large matrix does not overflow int.
  table.values.resize(static_cast<std::size_t>(matrix.rows) * static_cast<std::size_t>(matrix.cols));
  // Stored column by column; handed out row by row.
  for (int i = 0; i < matrix.rows; ++i) {
    for (int j = 0; j < matrix.cols; ++j) {
      // In a matrix of 2 rows and 3 columns, entry (1, 0) goes to index 1 * 3 + 0 = 3, although it
      // is second in the matrix's own storage.
      table.values[static_cast<std::size_t>(i) * static_cast<std::size_t>(matrix.cols) +
                   static_cast<std::size_t>(j)] = matrix(i, j);
    }
  }
  return table;
}

void Sections::setTrialDeformation(const std::string& command, int tag, const Vector& values) {
  Section& found = find(command, tag);
  requireStatus(command, tag, "setting the trial deformation", found.setTrialSectionDeformation(values));
}

// Uses find, not evaluable, so that an incomplete trial deformation can still be read back.
const Vector& Sections::deformation(const std::string& command, int tag) {
  return checked(command, tag, find(command, tag).getDeformation());
}

// The common gate for the results below, including the initial tangent: the section is not asked
// for any of them until its trial deformation has a value for every component.
Section& Sections::evaluable(const std::string& command, int tag) {
  Section& found = find(command, tag);
  requireFullDeformation(command, tag, found);
  return found;
}

const Vector& Sections::resultant(const std::string& command, int tag) {
  return checked(command, tag, evaluable(command, tag).getResultant());
}

const Matrix& Sections::tangent(const std::string& command, int tag) {
  return checked(command, tag, evaluable(command, tag).getSectionTangent());
}

const Matrix& Sections::initialTangent(const std::string& command, int tag) {
  return checked(command, tag, evaluable(command, tag).getInitialTangent());
}

const Matrix& Sections::flexibility(const std::string& command, int tag) {
  return checked(command, tag, evaluable(command, tag).getSectionFlexibility());
}

double Sections::areaDensity(const std::string& command, int tag) { return find(command, tag).getAreaDensity(); }

std::string Sections::describe(const std::string& command, int tag) {
  Section& found = find(command, tag);
  std::ostringstream text;
  TextStream stream(text);
  found.describe(stream, 0);
  return text.str();
}

// Checks only the status the section returns; unlike the results above, it does not require a full
// trial deformation first.
void Sections::commit(const std::string& command, int tag) {
  requireStatus(command, tag, "commit", find(command, tag).commitTrial());
}

void Sections::revert(const std::string& command, int tag) {
  requireStatus(command, tag, "revert", find(command, tag).revertToCommitted());
}

void Sections::revertToStart(const std::string& command, int tag) {
  requireStatus(command, tag, "revert to start", find(command, tag).revertToInitial());
}

}  // namespace zdx::session
