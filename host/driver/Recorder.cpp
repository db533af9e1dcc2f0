/*
 * Writes recorded values to a file, FIFO or device as XML, CSV or plain text, one row per step.
 * Opening checks the target against the other recorders before emptying it, and an XML header goes
 * out at once, while a CSV or text heading waits for the first row. Every later write passes
 * through one routine, which keeps an XML document on a regular file complete after each step. On
 * other outputs the XML closing tag comes only when the recorder is destroyed.
 */
#include "host/driver/Recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "host/Format.h"
#include "host/driver/RecordColumns.h"
#include "host/driver/ScriptError.h"

namespace zdx::driver {
namespace {

constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* closingTag = "\n</ZdxRecorder>\n";

// Relies on errno having been cleared before the calls being reported, as open and put do;
// otherwise an older, unrelated error would be quoted.
std::string reason() {
  return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
}

// A single write may accept only part of the text, so the loop moves on by what was taken. An
// interrupted call is repeated and does not count as a failure.
bool writeAll(int fd, const std::string& text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, at, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

Recorder::Recorder(int number, RecordFormat recordFormat, std::string path, XmlStream stream,
                   std::vector<RecordedResponse> responses, bool recordTime)
    : id(number), format(recordFormat), file(std::move(path)), xml(std::move(stream)),
      recorded(std::move(responses)), withTime(recordTime) {}

std::unique_ptr<Recorder> Recorder::open(const std::string& command, int number, RecordFormat format,
                                         const std::string& path, XmlStream header,
                                         std::vector<RecordedResponse> responses,
                                         const std::vector<const Recorder*>& others,
                                         const std::vector<std::string>& columns, bool withTime) {
  // The recorder owns the responses and the descriptor from here on, so any throw below deletes
  // the responses and closes the file through the destructor.
  std::unique_ptr<Recorder> recorder(
      new Recorder(number, format, path, std::move(header), std::move(responses), withTime));
  errno = 0;
  // Not truncated yet: the file may turn out to be another recorder's. Without blocking, so that
  // a FIFO without a reader fails here (ENXIO) instead of waiting.
  recorder->out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (recorder->out < 0) {
    if (errno == ENXIO) {
      throw ScriptError(command + ": cannot open " + quoted(path) +
                        " for writing: it is a FIFO that no program reads");
    }
    throw ScriptError(command + ": cannot open " + quoted(path) + " for writing" + reason());
  }
  struct stat status {};
  if (::fstat(recorder->out, &status) != 0) {
    throw ScriptError(command + ": cannot open " + quoted(path) + " for writing" + reason());
  }
  // Device and inode identify the file itself, so a second path to it, such as a link, is still
  // recognised.
  recorder->device = status.st_dev;
  recorder->inode = status.st_ino;
  recorder->seekable = S_ISREG(status.st_mode);
  // Character devices, for instance a terminal or /dev/null, may be written by several recorders
  // at once.
  recorder->shareable = S_ISCHR(status.st_mode);
  for (const Recorder* other : others) {
    if (!recorder->shareable && other->device == recorder->device && other->inode == recorder->inode) {
      throw ScriptError(command + ": " + quoted(path) + " is already written by recorder " +
                        std::to_string(other->number()));
    }
  }
  // Emptying waits until the check above has passed, or a refused command would wipe the output of
  // a running recorder. Only regular files have old content to drop.
  if (recorder->seekable && ::ftruncate(recorder->out, 0) != 0) {
    throw ScriptError(command + ": cannot open " + quoted(path) + " for writing" + reason());
  }
  // Writes wait for a slow reader as any program's output does.
  const int flags = ::fcntl(recorder->out, F_GETFL);
  if (flags >= 0) ::fcntl(recorder->out, F_SETFL, flags & ~O_NONBLOCK);
  if (!recorder->seekable && !recorder->shareable) {
    // A reader that goes away makes a write fail with EPIPE, reported as a failed write, instead
    // of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
  }
  if (format == RecordFormat::xml) {
    // The header was moved into the recorder, so it must be taken from there and not from the
    // parameter.
    recorder->put(command, xmlDeclaration + recorder->xml.take());
  } else {
    // Written with the first step, so that opening a text file writes nothing, as before.
    recorder->heading = format == RecordFormat::text ? textHeader(columns, withTime)
                                                     : csvHeader(columns, withTime);
  }
  // Set only once the header is out, so that a failed opening does not make the destructor write a
  // closing tag without its document.
  recorder->started = true;
  return recorder;
}

// The result of the last write is ignored, since a destructor has no good way to report it.
Recorder::~Recorder() {
  deleteResponses();
  if (out >= 0) {
    // On output that cannot seek the closing tag was held back until now.
    if (format == RecordFormat::xml && !seekable && started) writeAll(out, closingTag);
    ::close(out);
  }
}

// The pointers are cleared so that the destructor's own call does no harm after an earlier one.
// The entries remain, and records() still finds their sections.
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
  bool written = true;
  // Suppose the first text is 100 bytes: closingTagAt becomes 100 and the 16-byte tag ends the
  // file at 116. A next text of 40 bytes starts at 100, and the tag moves to 140. Text plus tag
  // always reaches past the old tag, so nothing needs cutting off. Zero means that nothing has
  // been written yet.
  if (format == RecordFormat::xml && seekable) {
    // Over the closing tag of the last step, which is written again after the new text.
    if (closingTagAt != 0 && ::lseek(out, closingTagAt, SEEK_SET) < 0) written = false;
    written = written && writeAll(out, text);
    if (written) {
      closingTagAt = ::lseek(out, 0, SEEK_CUR);
      written = closingTagAt >= 0 && writeAll(out, closingTag);
    }
  } else {
    written = writeAll(out, text);
  }
  if (!written) throw ScriptError(command + ": cannot write " + quoted(file) + reason());
}

void Recorder::writeRow(const std::string& command, int step, double time,
                        const std::vector<double>& values) {
  const char separator = format == RecordFormat::csv ? ',' : ' ';
  std::string line;
  // The values are joined first because all formats use them: as the content of the Row element in
  // XML, or after the step and time otherwise.
  for (const double value : values) {
    if (!line.empty()) line += separator;
    line += formatDouble(value);
  }
  if (format == RecordFormat::xml) {
    xml.openTag("Row");
    xml.addAttribute("step", step);
    if (withTime) xml.addAttribute("time", formatDouble(time).c_str());
    xml.write(line.c_str());
    xml.closeTag();
    put(command, xml.take());
    return;
  }
  std::string row = formatInt(step);
  if (withTime) row += separator + formatDouble(time);
  // Heading and first row go out in one call. Without values the separator is left out too, so the
  // row ends after the step or time.
  put(command, heading + row + (line.empty() ? "" : std::string(1, separator)) + line + "\n");
  // Reached only if the write succeeded; after a throw the heading is still there for the next
  // row.
  heading.clear();
}

}  // namespace zdx::driver
