// The state of one zdxhost run and every operation its script commands perform.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/TextStream.h"
#include "host/driver/PluginRegistry.h"
#include "host/driver/Recorder.h"
#include "host/driver/SectionDatabase.h"
#include "tagged/MapOfTaggedObjects.h"

namespace zdx::driver {

// A dense matrix read out of a section, row by row.
struct Table {
  int rows = 0;
  int cols = 0;
  std::vector<double> values;  // row i, column j at i * cols + j
};

// Owns the plug-ins, the sections (in the library's tag-keyed storage), the recorders and the
// database of a run. Every operation throws ScriptError with a message that begins with the command
// it is given. Results read from a section are copied out at once: the plug-in refills the same
// objects at the next evaluation of any of its sections.
//
// Teardown order matters and close() keeps it: recorders first (their responses refer to the
// sections), then the sections, then the database, and the plug-ins last, since the code that
// deletes their objects lives in them.
class Session {
 public:
  // Binds the error stream (standard error) to this host's own copy of the shared types as well,
  // so that every message of the run goes through one stream.
  explicit Session(std::vector<std::string> pluginSearchPath);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Finishes every recorder and deletes every section, then closes the database and the plug-ins.
  // Safe to call more than once; the session is empty afterwards.
  void close();

  // `section TYPE WORD...`: loads the plug-in for TYPE and calls ZDX_<TYPE> with the words served
  // through the host's word readers; the new section is stored under its tag, which is returned.
  int createSection(const std::string& command, const std::string& type,
                    std::vector<std::string> words);
  // The tags in ascending order.
  std::vector<int> tags();
  void removeSection(const std::string& command, int tag);

  void setTrialDeformation(const std::string& command, int tag, const std::vector<double>& values);
  std::vector<double> deformation(const std::string& command, int tag);
  std::vector<double> resultant(const std::string& command, int tag);
  Table tangent(const std::string& command, int tag);
  Table initialTangent(const std::string& command, int tag);
  Table flexibility(const std::string& command, int tag);
  double areaDensity(const std::string& command, int tag);
  std::string describe(const std::string& command, int tag);
  void commit(const std::string& command, int tag);
  void revert(const std::string& command, int tag);
  void revertToStart(const std::string& command, int tag);

  // A recorder of the response `words` of the sections `sectionTags` into `path`; its number.
  int addRecorder(const std::string& command, RecordFormat format, const std::string& path,
                  const std::vector<int>& sectionTags, const std::vector<std::string>& words);
  void closeRecorder(const std::string& command, int number);
  // Fetches every recorder's responses and, when all succeeded, writes one row to each (a file
  // that cannot be written is reported after the others got their row). The number of the step
  // (1 for the first call).
  int record(const std::string& command);

  void openMemoryDatabase();
  void openFileDatabase(const std::string& command, const std::string& folder);
  // Sends every section under `commitTag`, in ascending tag order.
  void save(const std::string& command, int commitTag);
  // Receives every section from `commitTag`. Every record is read and checked first (into a copy
  // of each section), so a restore that fails for one section changes none.
  void restore(const std::string& command, int commitTag);

  OutputStream& errorStream() { return errors; }
  const PluginRegistry& plugins() const { return registry; }

 private:
  Section& section(const std::string& command, int tag);
  // Refuses to evaluate a section whose trial deformation has another count of values than its
  // components: the section would read past the values it holds.
  void requireFullDeformation(const std::string& command, int tag, Section& section);
  void requireStatus(const std::string& command, int tag, const char* operation, int status);
  Table tableOf(const std::string& command, int tag, const Matrix& matrix);
  std::vector<double> valuesOf(const std::string& command, int tag, const Vector& vector);

  TextStream errors;
  PluginRegistry registry;
  std::unique_ptr<SectionDatabase> database;
  MapOfTaggedObjects sections;
  std::map<int, std::unique_ptr<Recorder>> recorders;
  int nextRecorder = 1;
  int step = 0;
};

}  // namespace zdx::driver
