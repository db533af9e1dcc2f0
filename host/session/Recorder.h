// Recorders: the values of section responses written to a file, one row per recording step.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/session/XmlStream.h"

namespace zdx::session {

enum class RecordFormat { xml, text, csv };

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
// every row, so the file is a complete document after every step, even if the process is killed;
// a row that cannot be written whole (a full disk, the file size limit) is cut off again and the
// closing tag rewritten, so the file stays complete after a failed write too (text and CSV files
// are cut back to their last whole line likewise).
// Text: a header line naming the columns ("# step 7:s0 7:s1 ...", see RecordColumns.h; written
// with the first step, so that opening writes nothing), then one line per step, the step number
// and the values, separated by blanks. CSV: the same with commas, the header row without the "# ".
// A recorder made with a time writes the time of each step after its number (text and CSV) or as
// the Row's "time" attribute (XML). Doubles are in their shortest round-trip form ("0.1", "-0",
// "nan"), so that every value reads back exactly. Every step is written to the file at once (no
// buffering in the process).
//
// The output may also be a pipe, a FIFO or a terminal (/dev/stdout): it is opened without
// blocking (a FIFO that no program reads is refused instead of waited on), and as it cannot seek,
// an XML recorder there writes its closing tag once, when it is closed. Two recorders never write
// one file: the file's device and inode after opening, not its name, tell it (hard links and
// symbolic links included; character devices such as a terminal or /dev/null may be shared).
// A file deleted, replaced or moved away while it records is noticed within a second of recording
// and when the recorder closes: a warning on standard error names it and the steps whose rows are
// in no file under that name.
class Recorder {
 public:
  // Opens `path` (replacing any file there) and writes the start of the file. `header` holds the
  // root element and the section headers, still open at the root; `columns` names every recorded
  // value, for the header line of text and CSV files; `withTime` adds the time of each step. The
  // recorder takes the responses.
  // Throws ScriptError (beginning with `command`) when the file cannot be opened or written; the
  // responses are deleted then.
  // `others` are the recorders already open: a file one of them writes is refused ("... is
  // already written by recorder N") before it is truncated.
  static std::unique_ptr<Recorder> open(const std::string& command, int number, RecordFormat format,
                                        const std::string& path, XmlStream header,
                                        std::vector<RecordedResponse> responses,
                                        const std::vector<const Recorder*>& others = {},
                                        const std::vector<std::string>& columns = {}, bool withTime = false);

  // Deletes the responses and closes the file (an XML recorder on output that cannot seek writes
  // its closing tag first).
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  int number() const { return id; }
  const std::string& path() const { return file; }
  const std::vector<RecordedResponse>& responses() const { return recorded; }
  bool records(const Section* section) const;

  // Adds one row with the values of one step (at `time`, written when the recorder has a time)
  // and flushes it. Throws ScriptError (beginning with `command`) when the file cannot be written.
  void writeRow(const std::string& command, int step, double time, const std::vector<double>& values);
  // The values of the next row, kept from step to step (so that a step of the same length needs
  // no storage).
  std::vector<double>& rowValues() { return row; }
  bool recordsTime() const { return withTime; }

 private:
  Recorder(int number, RecordFormat format, std::string path, XmlStream xml,
           std::vector<RecordedResponse> responses, bool withTime);
  // Writes the start of the file (and for XML on a file the closing tag after it).
  void put(const std::string& command, const std::string& start);
  void deleteResponses();
  // After a failed write: cuts the file back to its last whole row (rewriting the XML closing
  // tag). What to add to the error message.
  std::string cutBack();
  // "" while the file is under its name, else what became of it ("was deleted", ...).
  std::string whatBecameOfTheFile() const;
  // Warns on standard error, naming the file and the rows that are in no file, when it was deleted,
  // replaced or moved away: once while recording, and again when the recorder closes.
  void checkTheFile(bool atClose);

  int id;
  RecordFormat format;
  std::string file;
  XmlStream xml;
  std::vector<RecordedResponse> recorded;
  std::vector<double> row;
  std::string text;  // the row being written, kept for its storage
  int out = -1;
  bool seekable = false;   // a regular file: the closing tag is rewritten after every row
  bool shareable = false;  // a character device, which several recorders may write
  dev_t device = 0;
  ino_t inode = 0;
  off_t closingTagAt = 0;
  off_t kept = 0;         // the length of the whole rows of a text or CSV file
  std::int64_t rows = 0;  // rows written
  int firstStep = 0;
  int lastStep = 0;
  long checkedAt = 0;  // the second of the last look at the file
  bool lostWarned = false;
  bool started = false;  // the start of the file is written
  bool withTime = false;
  std::string heading;  // the header line of a text or CSV file, until the first row is written
};

}  // namespace zdx::session
