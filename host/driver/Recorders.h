// The recorders of a zdxhost run and the steps they record.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/driver/Recorder.h"
#include "host/driver/Sections.h"

namespace zdx::driver {

// Owns the recorders. Every operation throws ScriptError with a message that begins with the
// command it is given.
class Recorders {
 public:
  // A recorder of the response `words` of the sections `sectionTags` into `path`; its number.
  int add(const std::string& command, Sections& sections, RecordFormat format,
          const std::string& path, const std::vector<int>& sectionTags,
          const std::vector<std::string>& words);
  void close(const std::string& command, int number);
  // Finishes and closes every recorder.
  void clear();
  // Refuses while a recorder records `section` (its responses refer to it).
  void requireUnrecorded(const std::string& command, int tag, const Section& section) const;
  // Fetches every recorder's responses and, when all succeeded, writes one row to each (a file
  // that cannot be written is reported after the others got their row). The number of the step
  // (1 for the first call).
  int record(const std::string& command);

 private:
  std::map<int, std::unique_ptr<Recorder>> recorders;
  int nextRecorder = 1;
  int step = 0;
};

}  // namespace zdx::driver
