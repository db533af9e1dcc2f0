#include "host/driver/Recorder.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/Format.h"
#include "host/driver/ScriptError.h"

namespace zdx::driver {
namespace {

constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* closingTag = "\n</ZdxRecorder>\n";

std::string reason() {
  return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
}

}  // namespace

Recorder::Recorder(int number, RecordFormat recordFormat, std::string path, XmlStream stream,
                   std::vector<RecordedResponse> responses)
    : id(number), format(recordFormat), file(std::move(path)), xml(std::move(stream)),
      recorded(std::move(responses)) {}

std::unique_ptr<Recorder> Recorder::open(const std::string& command, int number, RecordFormat format,
                                         const std::string& path, XmlStream header,
                                         std::vector<RecordedResponse> responses) {
  std::unique_ptr<Recorder> recorder(
      new Recorder(number, format, path, std::move(header), std::move(responses)));
  errno = 0;
  recorder->out.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!recorder->out) {
    throw ScriptError(command + ": cannot open " + quoted(path) + " for writing" + reason());
  }
  if (format == RecordFormat::xml) {
    recorder->put(command, xmlDeclaration + recorder->xml.take());
  }
  return recorder;
}

Recorder::~Recorder() { deleteResponses(); }

void Recorder::deleteResponses() {
  for (auto& entry : recorded) {
    delete entry.response;
    entry.response = nullptr;
  }
}

bool Recorder::records(const Section* section) const {
  for (const auto& entry : recorded) {
    if (entry.section == section) return true;
  }
  return false;
}

void Recorder::put(const std::string& command, const std::string& text) {
  errno = 0;
  if (format == RecordFormat::xml) {
    // Over the closing tag of the last step, which is written again after the new text.
    if (closingTagAt != std::streampos(0)) out.seekp(closingTagAt);
    out << text;
    closingTagAt = out.tellp();
    out << closingTag;
  } else {
    out << text;
  }
  out.flush();
  if (!out) throw ScriptError(command + ": cannot write " + quoted(file) + reason());
}

void Recorder::writeRow(const std::string& command, int step, const std::vector<double>& values) {
  std::string line;
  for (const double value : values) {
    if (!line.empty()) line += ' ';
    line += formatDouble(value);
  }
  if (format == RecordFormat::xml) {
    xml.openTag("Row");
    xml.addAttribute("step", step);
    xml.write(line.c_str());
    xml.closeTag();
    put(command, xml.take());
  } else {
    put(command, formatInt(step) + (line.empty() ? "" : " ") + line + "\n");
  }
}

}  // namespace zdx::driver
