// The recorders of a zdxhost run and the steps they record.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/Recorder.h"
#include "host/session/Sections.h"

namespace zdx::session {

// Owns the recorders. Every operation throws ScriptError with a message that begins with the
// command it is given.
class Recorders {
 public:
  // A recorder of the response `words` of the sections `sectionTags` into `path`; its number.
  // Its columns are named from each response and its section's component codes; with `withTime`
  // it writes the time of each step too.
  int add(const std::string& command, Sections& sections, RecordFormat format, const std::string& path,
          const std::vector<int>& sectionTags, const std::vector<std::string>& words, bool withTime = false);
  // The recorder `number`, which exists.
  const Recorder& recorder(int number) const { return *recorders.at(number); }
  void close(const std::string& command, int number);
  // Finishes and closes every recorder.
  void clear();
  // Refuses while a recorder records `section` (its responses refer to it).
  void requireUnrecorded(const std::string& command, int tag, const Section& section) const;
  // Fetches every recorder's responses and, when all succeeded, writes one row to each (a file
  // that cannot be written is reported after the others got their row). The number of the step
  // (1 for the first call). `time`, when given, becomes the run's time from this step on (0 until
  // the first one is given); recorders made with a time write it.
  int record(const std::string& command, std::optional<double> time = std::nullopt);

 private:
  std::map<int, std::unique_ptr<Recorder>> recorders;
  int nextRecorder = 1;
  int step = 0;
  double time = 0.0;
};

}  // namespace zdx::session
