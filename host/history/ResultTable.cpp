/*
 * Turns rows of doubles into text files and back. TableFile formats a row straight into its
 * buffer, which goes to a partial file beside the target once it holds a megabyte; finish() writes
 * out the rest, closes the partial file and renames it over the target. The descriptor is the
 * state its methods share: 0 or above while rows are accepted, -1 after finish() or a failure,
 * when row() and finish() throw. readTable() goes the other way, line by line into a ResultTable.
 */
#include "host/history/ResultTable.h"

#include "host/history/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zdx::history {

ResultTable::ResultTable() : names(columnNames.begin(), columnNames.end()) {}

ResultTable::ResultTable(std::vector<std::string> columns) : names(std::move(columns)) {}

// A linear search in which the first match wins; readTable() refuses repeated names, but the
// constructor takes them.
int ResultTable::column(const std::string& name) const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string headerLine(const std::vector<std::string>& columns, TableFormat format) {
  std::string line = format == TableFormat::text ? "#" : "";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // In the text format the first name has a blank before it too, which parts it from the "#": "#
    // A B", against "A,B" for csv.
    if (format == TableFormat::text) {
      line += ' ';
    } else if (i > 0) {
      line += ',';
    }
    line += columns[i];
  }
  return line + "\n";
}

namespace {

// Writes no terminating NUL: the returned end is the only mark of the length. NaN and infinity are
// spelled out here so that their sign is kept.
char* formatValue(char* out, double value) {
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
  }
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
  }
  // The longest shortest form is "-2.2250738585072014e-308", 24 characters.
  return std::to_chars(out, out + 24, value).ptr;
}

}  // namespace

// A value takes at most 24 characters and its separator or the line break one more, hence the 25
// per value that callers reserve. The values 1 and 0.5 give "1 0.5" or "1,0.5"; no values give a
// bare line break.
char* formatRow(char* out, const double* values, std::size_t count, TableFormat format) {
  const char separator = format == TableFormat::text ? ' ' : ',';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) *out++ = separator;
    out = formatValue(out, values[i]);
  }
  *out++ = '\n';
  return out;
}

void ResultTable::write(const std::string& path, TableFormat format) const {
  // If a row or finish() throws, the destructor of `file` or failed() removes the partial file,
  // and `path` keeps its old content.
  TableFile file(path, names, format);
  for (std::size_t i = 0; i < rowCount(); ++i) file.row(static_cast<std::int64_t>(i), rowAt(i));
  file.finish();
}

namespace {

// A run of separators counts as one, so an empty csv field vanishes: "1,,2" gives two fields,
// which readTable() then refuses in a table of three columns. Taking '\r' as a separator lets
// files with CRLF line ends through.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string current;
  bool any = false;
  for (const char c : line) {
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      if (any) fields.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) fields.push_back(current);
  return fields;
}

bool readNumber(const std::string& word, double& value) {
  const char* begin = word.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // The whole word must be used up, so "1.5x" is no number. strtod also takes "nan" and "inf",
  // with or without a sign, so what formatValue() writes for them reads back.
  return end != begin && *end == '\0';
}

}  // namespace

ResultTable readTable(const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw HistoryError("cannot read the table \"" + path + "\": it is a folder");
  }
  std::ifstream in(path);
  if (!in) throw HistoryError("cannot read the table \"" + path + "\": " + errorText(errno));
  std::string line;
  std::size_t number = 0;
  std::vector<std::string> columns;
  while (std::getline(in, line)) {
    ++number;
    std::string text = line;
    // Dropping the "#" lets both formats share one path. A line holding nothing but "#" yields no
    // names, and the search goes on to the next line.
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    columns = splitFields(text);
    if (!columns.empty()) break;
  }
  const std::string where = path + ":";
  if (columns.empty()) throw HistoryError("the table \"" + path + "\" has no header line naming its columns");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    double ignoredValue = 0.0;
    // Catches a table that starts with its values. As readNumber() takes "nan" and "inf", a column
    // cannot bear such a name either.
    if (readNumber(columns[i], ignoredValue)) {
      throw HistoryError(where + std::to_string(number) + ": the first line must name the columns, but \"" +
                         columns[i] + "\" is a number");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (columns[j] == columns[i]) {
        throw HistoryError(where + std::to_string(number) + ": the column \"" + columns[i] + "\" is named twice");
      }
    }
  }
  ResultTable table(columns);
  // One row serves for all lines: the check on the number of fields ensures that each value is
  // overwritten before addRow() copies it.
  std::vector<double> row(columns.size());
  while (std::getline(in, line)) {
    ++number;
    // Only a "#" in the very first place makes a comment; after a blank it is read as a value and
    // refused.
    if (!line.empty() && line[0] == '#') continue;
    const std::vector<std::string> fields = splitFields(line);
    if (fields.empty()) continue;
    if (fields.size() != columns.size()) {
      throw HistoryError(where + std::to_string(number) + ": " + std::to_string(fields.size()) + " values for " +
                         std::to_string(columns.size()) + " columns");
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!readNumber(fields[i], row[i])) {
        throw HistoryError(where + std::to_string(number) + ": \"" + fields[i] + "\" in column " + columns[i] +
                           " is not a number");
      }
    }
    table.addRow(row.data());
  }
  // getline() stops alike at the end of the file and at a read error; without this check a table
  // cut short by an error would pass as whole.
  if (in.bad()) throw HistoryError("cannot read the table \"" + path + "\": " + errorText(errno));
  return table;
}

namespace {

constexpr std::size_t bufferSize = 1 << 20;

}  // namespace

TableFile::TableFile(const std::string& path, const std::vector<std::string>& columns, TableFormat tableFormat)
    : target(path), partial(partialName(path)), format(tableFormat), width(columns.size()) {
  if (path.empty()) throw HistoryError("the file name is empty");
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw HistoryError("cannot write \"" + path + "\": it is a folder");
  }
  // Read too: the rows are read back from it if its name is taken away before the end.
  descriptor = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    throw HistoryError("cannot write \"" + path + "\": " + errorText(errno));
  }
  // row() flushes once `used` reaches bufferSize, so a row that starts below that mark has at
  // least width * 25 + 1 bytes left, as formatRow() needs: 101 bytes for 4 columns.
  buffer.resize(bufferSize + width * 25 + 1);
  const std::string header = headerLine(columns, format);
  if (header.size() > buffer.size()) buffer.resize(header.size() + bufferSize);
  std::memcpy(buffer.data(), header.data(), header.size());
  used = header.size();
}

TableFile::~TableFile() {
  // A descriptor still open means that finish() was not reached, so the partial file is given up.
  if (descriptor >= 0) {
    ::close(descriptor);
    ::unlink(partial.c_str());
  }
}

// Takes the error as a number because close() and unlink() may change errno before the message is
// made. Setting the descriptor to -1 keeps the destructor from closing it again.
void TableFile::failed(const std::string& what, int error) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  ::unlink(partial.c_str());
  throw HistoryError("cannot write \"" + target + "\": " + what + errorText(error) +
                     " (the file was left as it was)");
}

void TableFile::flushBuffer() {
  std::size_t done = 0;
  // write() may take only part of the bytes, so the loop goes on from `done`; `used` is reset only
  // when all are out.
  while (done < used) {
    const ssize_t wrote = ::write(descriptor, buffer.data() + done, used - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      failed("", errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  used = 0;
}

bool TableFile::partialIsGone() const {
  struct stat held {};
  // No link left means deleted. The comparison below finds the other case: the file still has a
  // name somewhere, but `partial` leads to nothing or to another file.
  if (::fstat(descriptor, &held) == 0 && held.st_nlink == 0) return true;
  struct stat named {};
  return ::stat(partial.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino;
}

void TableFile::row(std::int64_t index, const double* values) {
  if (descriptor < 0) throw HistoryError("cannot write \"" + target + "\": the file is already finished");
  char* end = formatRow(buffer.data() + used, values, width, format);
  used = static_cast<std::size_t>(end - buffer.data());
  if (used >= bufferSize) flushBuffer();
  ++rowsWritten;
  // At least once a second: the file beside the target that takes the rows may have been removed
  // (a clean-up of partial files); the rows are put in place from what this process holds at
  // the end, and a warning says so now.
  if ((index & 1023) == 0 && !goneWarned) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // The clock is read at rows 0, 1024, 2048 and so on, and the file is looked at only when the
    // whole second has changed, which keeps system calls rare.
    if (now.tv_sec != checkedAt) {
      checkedAt = now.tv_sec;
      if (partialIsGone()) {
        goneWarned = true;
        std::fprintf(stderr,
                     "warning: the file \"%s\" that takes the rows of \"%s\" was deleted or replaced "
                     "(found after row %lld); its rows are put in place from what this process holds when "
                     "the table is finished\n",
                     partial.c_str(), target.c_str(), static_cast<long long>(index));
        std::fflush(stderr);
      }
    }
  }
}

// Must come after flushBuffer(), since only what is in the open file is copied. On return
// `descriptor` and `partial` stand for the new file.
void TableFile::recoverPartial() {
  // The rows are all in the open file, whatever became of its name: copied into a new file beside
  // the target, which then takes the target's place as usual.
  const std::string fresh = partialName(target);
  const int copy = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (copy < 0) failed("its rows were in a file that was deleted, and no new file could be made: ", errno);
  std::vector<char> piece(1 << 20);
  off_t at = 0;
  for (;;) {
    // pread() reads from a given offset, so the descriptor's own position, left at the end by the
    // writes, needs no rewinding.
    const ssize_t got = ::pread(descriptor, piece.data(), piece.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved before the calls below can change errno. The new file is removed here because
      // failed() knows only `partial`.
      const int error = errno;
      ::close(copy);
      ::unlink(fresh.c_str());
      failed("its rows were in a file that was deleted, and could not be read back: ", error);
    }
    if (got == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t wrote = ::write(copy, piece.data() + done, static_cast<std::size_t>(got) - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        const int error = errno;
        ::close(copy);
        ::unlink(fresh.c_str());
        failed("its rows were in a file that was deleted, and could not be copied: ", error);
      }
      done += static_cast<std::size_t>(wrote);
    }
    at += got;
  }
  ::close(descriptor);
  descriptor = copy;
  // From here on finish() closes and renames the copy. A foreign file under the old partial name
  // is left alone.
  partial = fresh;
  std::fprintf(
      stderr,
      "warning: the rows of \"%s\" were put in place from a file that was deleted while they were written\n",
      target.c_str());
  std::fflush(stderr);
}

void TableFile::finish() {
  if (descriptor < 0) throw HistoryError("cannot write \"" + target + "\": the file is already finished");
  // The order matters: the buffer must be out before the rows can be recovered, and the check must
  // precede the rename, which would otherwise put a foreign file in the target's place or find
  // none.
  flushBuffer();
  if (partialIsGone()) recoverPartial();
  // close() can report a write error that was held back, so its result is checked while the target
  // is still untouched.
  if (::close(descriptor) != 0) {
    descriptor = -1;
    const int error = errno;
    ::unlink(partial.c_str());
    throw HistoryError("cannot write \"" + target + "\": " + errorText(error) + " (the file was left as it was)");
  }
  // Marks the table as finished, so the destructor neither closes nor unlinks anything.
  descriptor = -1;
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    throw HistoryError("cannot write \"" + target + "\": " + errorText(error) + " (the file was left as it was)");
  }
}

}  // namespace zdx::history
