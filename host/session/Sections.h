// The sections of a zdxhost run, kept in the library's tag-keyed storage, and every query a script
// makes of one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/session/PluginRegistry.h"
#include "matrix/Vector.h"
#include "tagged/MapOfTaggedObjects.h"

namespace zdx::session {

// A dense matrix read out of a section, row by row.
struct Table {
  int rows = 0;
  int cols = 0;
  std::vector<double> values;  // row i, column j at i * cols + j
};

std::string sectionName(int tag);
std::string joined(const std::vector<std::string>& words);

// Owns the sections. Every operation throws ScriptError with a message that begins with the
// command it is given. Vectors and matrices are answered as the section answered them, checked to
// hold values; the caller copies them out at once: the plug-in refills the same objects at the next
// evaluation of any of its sections.
class Sections {
 public:
  Sections() = default;
  ~Sections();
  Sections(const Sections&) = delete;
  Sections& operator=(const Sections&) = delete;

  // Deletes every section.
  void clear();

  // The section under `tag`, or a ScriptError naming the command.
  Section& find(const std::string& command, int tag);
  // The section under `tag`, or null.
  Section* lookup(int tag);
  // Calls ZDX_<TYPE> of the plug-in with `words` served through the host's word readers and stores
  // the new section under its tag, which is returned. `refused`, when given, is called when the
  // plug-in made no section, before the error is thrown.
  int create(const std::string& command, PluginRegistry& registry, const std::string& type,
             std::vector<std::string> words, const std::function<void()>& refused = {});
  // The tags in ascending order.
  std::vector<int> tags();
  // Deletes the section; the caller has checked that nothing refers to it.
  void remove(int tag);

  // A work vector for the values of a trial deformation, kept from call to call so that reading
  // the same count of values again needs no storage.
  Vector& trialValues() { return work; }
  void setTrialDeformation(const std::string& command, int tag, const Vector& values);
  const Vector& deformation(const std::string& command, int tag);
  const Vector& resultant(const std::string& command, int tag);
  const Matrix& tangent(const std::string& command, int tag);
  const Matrix& initialTangent(const std::string& command, int tag);
  const Matrix& flexibility(const std::string& command, int tag);
  double areaDensity(const std::string& command, int tag);
  std::string describe(const std::string& command, int tag);
  void commit(const std::string& command, int tag);
  void revert(const std::string& command, int tag);
  void revertToStart(const std::string& command, int tag);

  // Refuses to evaluate a section whose trial deformation has another count of values than its
  // components: the section would read past the values it holds.
  static void requireFullDeformation(const std::string& command, int tag, Section& section);
  static std::vector<double> valuesOf(const std::string& command, int tag, const Vector& vector);
  // `vector` itself, checked to hold values when it has a size.
  static const Vector& checked(const std::string& command, int tag, const Vector& vector);
  static const Matrix& checked(const std::string& command, int tag, const Matrix& matrix);
  // A copy of a checked matrix, row by row.
  static Table tableOf(const Matrix& matrix);

 private:
  // The section under `tag`, checked to hold a full trial deformation: what an evaluation needs.
  Section& evaluable(const std::string& command, int tag);
  static void requireStatus(const std::string& command, int tag, const char* operation, int status);

  MapOfTaggedObjects stored;
  Vector work{0};
};

// Deletes a section the plug-in made, through its first view.
void deleteSection(Section* section);

}  // namespace zdx::session
