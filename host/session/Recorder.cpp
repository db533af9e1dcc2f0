#include "host/session/Recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "host/Format.h"
#include "host/session/RecordColumns.h"
#include "host/session/ScriptError.h"

namespace zdx::session {
namespace {

constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* closingTag = "\n</ZdxRecorder>\n";

std::string reason() { return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string(); }

// Writes all of [at, at + left): at `offset` when it is not negative (without moving the file's
// offset), else at the file's offset. One call for the whole text unless the system takes less.
bool writeAll(int fd, const char* at, std::size_t left, off_t offset = -1) {
  while (left > 0) {
    const ssize_t written = offset >= 0 ? ::pwrite(fd, at, left, offset) : ::write(fd, at, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
    if (offset >= 0) offset += written;
  }
  return true;
}

bool writeAll(int fd, const std::string& text) { return writeAll(fd, text.data(), text.size()); }

constexpr std::size_t closingTagLength = std::char_traits<char>::length(closingTag);

}  // namespace

Recorder::Recorder(int number, RecordFormat recordFormat, std::string path, XmlStream stream,
                   std::vector<RecordedResponse> responses, bool recordTime)
    : id(number),
      format(recordFormat),
      file(std::move(path)),
      xml(std::move(stream)),
      recorded(std::move(responses)),
      withTime(recordTime) {}

std::unique_ptr<Recorder> Recorder::open(const std::string& command, int number, RecordFormat format,
                                         const std::string& path, XmlStream header,
                                         std::vector<RecordedResponse> responses,
                                         const std::vector<const Recorder*>& others,
                                         const std::vector<std::string>& columns, bool withTime) {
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
  recorder->device = status.st_dev;
  recorder->inode = status.st_ino;
  recorder->seekable = S_ISREG(status.st_mode);
  recorder->shareable = S_ISCHR(status.st_mode);
  for (const Recorder* other : others) {
    if (!recorder->shareable && other->device == recorder->device && other->inode == recorder->inode) {
      throw ScriptError(command + ": " + quoted(path) + " is already written by recorder " +
                        std::to_string(other->number()));
    }
  }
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
    recorder->put(command, xmlDeclaration + recorder->xml.take());
  } else {
    // Written with the first step, so that opening a text file writes nothing, as before.
    recorder->heading = format == RecordFormat::text ? textHeader(columns, withTime)
                                                     : csvHeader(columns, withTime);
  }
  recorder->started = true;
  return recorder;
}

std::string Recorder::whatBecameOfTheFile() const {
  if (!seekable || out < 0) return {};
  struct stat named {};
  const bool present = ::stat(file.c_str(), &named) == 0;
  if (present && (named.st_dev != device || named.st_ino != inode)) return "was replaced by another file";
  struct stat held {};
  if (::fstat(out, &held) == 0 && held.st_nlink == 0) return "was deleted";
  if (!present) return "was moved away from its name";
  return {};
}

void Recorder::checkTheFile(bool atClose) {
  if (lostWarned && !atClose) return;
  const std::string what = whatBecameOfTheFile();
  if (what.empty()) return;
  if (!atClose) lostWarned = true;
  std::string rowsText = rows == 0 ? std::string("no row was written yet")
                                   : "the rows of steps " + std::to_string(firstStep) + " to " +
                                         std::to_string(lastStep) + " are in no file under that name";
  if (atClose && lostWarned) rowsText += " (all rows since it was found)";
  std::fprintf(stderr, "zdxhost: warning: recorder %d: %s %s while it recorded%s: %s\n", id, quoted(file).c_str(),
               what.c_str(), atClose ? "" : (" (found after step " + std::to_string(lastStep) + ")").c_str(),
               rowsText.c_str());
  std::fflush(stderr);
}

Recorder::~Recorder() {
  checkTheFile(true);
  deleteResponses();
  if (out >= 0) {
    // On output that cannot seek the closing tag was held back until now.
    if (format == RecordFormat::xml && !seekable && started) writeAll(out, closingTag);
    ::close(out);
  }
}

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

void Recorder::put(const std::string& command, const std::string& start) {
  errno = 0;
  bool written = writeAll(out, start);
  if (written && format == RecordFormat::xml && seekable) {
    // The closing tag follows; the next row is written over it.
    closingTagAt = static_cast<off_t>(start.size());
    written = writeAll(out, closingTag);
  }
  if (!written) {
    const std::string why = reason();
    // No half-written start is left behind (a full disk, the file size limit).
    if (seekable) {
      [[maybe_unused]] const int cut = ::ftruncate(out, 0);
    }
    throw ScriptError(command + ": cannot write " + quoted(file) + why);
  }
  kept = seekable ? static_cast<off_t>(start.size()) : 0;
}

std::string Recorder::cutBack() {
  if (!seekable) return {};
  // The file ends with the last whole row again (and for XML its closing tag), so that it stays a
  // complete document whatever part of the failed row reached the disk.
  const off_t end = format == RecordFormat::xml ? closingTagAt : kept;
  bool whole = ::ftruncate(out, end) == 0;
  if (whole && format == RecordFormat::xml) whole = writeAll(out, closingTag, closingTagLength, closingTagAt);
  return whole ? "; the file keeps its rows up to the last whole step"
               : "; the file could not be cut back to its last whole step" + reason();
}

void Recorder::writeRow(const std::string& command, int step, double time, const std::vector<double>& values) {
  // The whole row (after the header line of a text or CSV file's first row, and for XML with the
  // closing tag after it) is formed in one buffer kept from step to step and written with one
  // call: no string per value, no seek.
  const std::size_t longest = heading.size() + (values.size() + 1) * (maxDoubleText + 1) + 64 + closingTagLength;
  if (text.size() < longest) text.resize(longest);
  char* const start = text.data();
  char* at = start;
  const auto append = [&at](const char* piece) {
    while (*piece != '\0') *at++ = *piece++;
  };
  const char separator = format == RecordFormat::csv ? ',' : ' ';
  if (format == RecordFormat::xml) {
    // As the XML stream writes it: an element of the root, on its own line, indented one level.
    append("\n  <Row step=\"");
    at = writeInt(at, step);
    if (withTime) {
      append("\" time=\"");
      at = writeDouble(at, time);
    }
    append("\">");
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) *at++ = ' ';
      at = writeDouble(at, values[i]);
    }
    append("</Row>");
  } else {
    at = std::copy(heading.begin(), heading.end(), at);
    at = writeInt(at, step);
    if (withTime) {
      *at++ = separator;
      at = writeDouble(at, time);
    }
    for (const double value : values) {
      *at++ = separator;
      at = writeDouble(at, value);
    }
    *at++ = '\n';
  }
  const auto rowLength = static_cast<std::size_t>(at - start);
  errno = 0;
  bool written = false;
  if (format == RecordFormat::xml && seekable) {
    append(closingTag);
    written = writeAll(out, start, static_cast<std::size_t>(at - start), closingTagAt);
    if (written) closingTagAt += static_cast<off_t>(rowLength);
  } else {
    written = writeAll(out, start, rowLength);
    if (written) kept += static_cast<off_t>(rowLength);
  }
  if (!written) {
    const std::string why = reason();
    throw ScriptError(command + ": cannot write " + quoted(file) + why + cutBack());
  }
  heading.clear();
  if (rows == 0) firstStep = step;
  lastStep = step;
  ++rows;
  // At least once a second while recording: the file may have been deleted or replaced.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (now.tv_sec != checkedAt) {
    checkedAt = now.tv_sec;
    checkTheFile(false);
  }
}

}  // namespace zdx::session
