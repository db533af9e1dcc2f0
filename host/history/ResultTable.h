// A table of named columns of doubles: the rows of a history, or a reference read from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/history/History.h"

namespace zdx::history {

enum class TableFormat {
  text,  // "# NAME ..." then rows, values separated by one blank
  csv,   // "NAME,..." then rows, values separated by commas
};

class ResultTable : public RowSink {
 public:
  // The columns of a history (columnNames).
  ResultTable();
  explicit ResultTable(std::vector<std::string> columns);

  const std::vector<std::string>& columns() const { return names; }
  // The column called `name`, or -1.
  int column(const std::string& name) const;
  std::size_t rowCount() const { return names.empty() ? 0 : values.size() / names.size(); }
  const double* rowAt(std::size_t row) const { return values.data() + row * names.size(); }
  double at(std::size_t row, int column) const {
    return values[row * names.size() + static_cast<std::size_t>(column)];
  }
  // Appends one row. Its values are read one at a time: a row handed out by a running history was
  // just written double by double, and wider loads of it would stall on those stores.
  void addRow(const double* row) {
    const std::size_t at = values.size();
    values.resize(at + names.size());
    const volatile double* source = row;
    for (std::size_t i = 0; i < names.size(); ++i) values[at + i] = source[i];
  }
  void reserveRows(std::size_t rows) { values.reserve(rows * names.size()); }

  void row(std::int64_t, const double* row) override { addRow(row); }

  // Writes the whole table to `path` (through a file beside it that replaces it when complete).
  void write(const std::string& path, TableFormat format) const;

 private:
  std::vector<std::string> names;
  std::vector<double> values;
};

// The header line of `columns`, with its line break.
std::string headerLine(const std::vector<std::string>& columns, TableFormat format);
// Appends the shortest forms of `values` (NaN as "nan"/"-nan", infinities as "inf"/"-inf"),
// separated as `format` wants, and a line break. Returns the end; `out` has room for count·25 + 1.
char* formatRow(char* out, const double* values, std::size_t count, TableFormat format);

// Reads a table written as above, or any text file whose first line that is not blank names the
// columns (after an optional "#") and whose other lines hold one number per column, separated by
// blanks, tabs or commas; lines beginning with "#" later on are comments. Throws HistoryError
// naming the file and line.
ResultTable readTable(const std::string& path);

// Rows written to a file as they come: into a new file beside `path` that replaces it when the
// table is finished, so the file at `path` is never half-written. Whatever is left unfinished when
// the object goes is removed. The file beside `path` is looked at once a second while rows come and
// when the table is finished: if it was deleted or another file was put under its name, a warning
// says so, and the rows, all still in the open file, are copied into a new file that takes the
// target's place.
class TableFile : public RowSink {
 public:
  // Throws HistoryError when the file cannot be created.
  TableFile(const std::string& path, const std::vector<std::string>& columns, TableFormat tableFormat);
  ~TableFile() override;
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  void row(std::int64_t index, const double* row) override;
  // Writes out what is buffered and puts the file in place of `path`. Throws HistoryError.
  void finish();

 private:
  void flushBuffer();
  [[noreturn]] void failed(const std::string& what, int error);
  // The file taking the rows is no longer under its name (deleted, or another file put there).
  bool partialIsGone() const;
  // Copies the rows from the open file into a new one beside the target.
  void recoverPartial();

  std::string target;
  std::string partial;
  int descriptor = -1;
  TableFormat format;
  std::size_t width;
  std::vector<char> buffer;
  std::size_t used = 0;
  std::int64_t rowsWritten = 0;
  long checkedAt = 0;
  bool goneWarned = false;
};

}  // namespace zdx::history
