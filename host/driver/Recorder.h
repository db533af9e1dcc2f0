// Recorders: the values of section responses written to a file, one row per recording step.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/driver/XmlStream.h"

namespace zdx::driver {

enum class RecordFormat { xml, text };

// One response of one section, as a recorder holds it.
struct RecordedResponse {
  int tag = 0;
  Section* section = nullptr;        // lent by the session; outlives the recorder
  ResponseView* response = nullptr;  // owned by the recorder
};

// A recorder's file. XML:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <ZdxRecorder response="forces">
//     <SectionOutput secType="ElasticMembranePlate" secTag="7"> ... </SectionOutput>
//     <Row step="1">36 54 3 -0 -0 -0 0 0</Row>
//   </ZdxRecorder>
// with one header element per section, as the section's createResponse wrote it, and one Row per
// step holding the values of every response in header order. The closing tag is rewritten after
// every row, so the file is a complete document after every step, even if the process is killed.
// Text: one line per step, the step number and the values, separated by blanks. Doubles are in
// their shortest round-trip form ("0.1", "-0", "nan"), so that every value reads back exactly.
// Every step is flushed to the file.
class Recorder {
 public:
  // Opens `path` (replacing any file there) and writes the start of the file. `header` holds the
  // root element and the section headers, still open at the root. The recorder takes the responses.
  // Throws ScriptError (beginning with `command`) when the file cannot be opened or written; the
  // responses are deleted then.
  static std::unique_ptr<Recorder> open(const std::string& command, int number, RecordFormat format,
                                        const std::string& path, XmlStream header,
                                        std::vector<RecordedResponse> responses);

  // Deletes the responses and closes the file.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  int number() const { return id; }
  const std::string& path() const { return file; }
  const std::vector<RecordedResponse>& responses() const { return recorded; }
  bool records(const Section* section) const;

  // Adds one row with the values of one step and flushes it. Throws ScriptError (beginning with
  // `command`) when the file cannot be written.
  void writeRow(const std::string& command, int step, const std::vector<double>& values);

 private:
  Recorder(int number, RecordFormat format, std::string path, XmlStream xml,
           std::vector<RecordedResponse> responses);
  // Writes `text` (and for XML the closing tag after it) and flushes.
  void put(const std::string& command, const std::string& text);
  void deleteResponses();

  int id;
  RecordFormat format;
  std::string file;
  XmlStream xml;
  std::vector<RecordedResponse> recorded;
  std::ofstream out;
  std::streampos closingTagAt = 0;
};

}  // namespace zdx::driver
