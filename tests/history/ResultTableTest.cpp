/*
 * Checks how rows of doubles become lines of text and come back: formatRow and headerLine on their
 * own, then whole tables written to disk and read again with readTable. The file tests share a
 * fixture that gives each test an empty folder of its own, which leftOver lists to show that no
 * partial file stays behind. Round trips are compared by bits or by exact text, since a NaN is not
 * equal to itself and -0 equals 0.
 */
#include "host/history/ResultTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "HistoryTestSupport.h"

namespace zdx::history {
namespace {

using historytest::bits;

// A file that cannot be opened reads as an empty string, so the comparison after it fails instead
// of throwing.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart, the test name the tests of one run.
    folder = std::filesystem::temp_directory_path() /
             ("zdx-history-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed leaves its folder behind, and a later one may get the same process id.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;

  // Sorted, because a directory is iterated in no fixed order.
  std::vector<std::string> leftOver() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(TableRows, ShortestFormsThatReadBackToTheSameBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.1,
                           -0.0,
                           36,
                           1e22,
                           5e-324,
                           -2.2250738585072014e-308,
                           1.0 / 3.0,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           nan,
                           -nan};
  // The longest field is 24 characters, as in -2.2250738585072014e-308, and each takes one more
  // for its separator or the newline: 11 times 25, and one spare.
  char buffer[11 * 25 + 1];
  // The returned pointer is the end of the line, newline included, so the string is built from the
  // range and needs no terminating zero.
  char* end = formatRow(buffer, values, 11, TableFormat::text);
  EXPECT_EQ(std::string(buffer, end),
            "0.1 -0 36 1e+22 5e-324 -2.2250738585072014e-308 0.3333333333333333 inf -inf nan -nan\n");
  // The buffer still holds the longer row here: only the returned end says where the new line of
  // three values stops.
  end = formatRow(buffer, values, 3, TableFormat::csv);
  EXPECT_EQ(std::string(buffer, end), "0.1,-0,36\n");
}

TEST(TableRows, HeaderLines) {
  // A table made without names has these 17 columns by default.
  const ResultTable table;
  EXPECT_EQ(
      headerLine(table.columns(), TableFormat::text),
      "# time eps11 eps22 gamma12 kappa11 kappa22 kappa12 gamma13 gamma23 N11 N22 N12 M11 M22 M12 Q13 Q23\n");
  EXPECT_EQ(headerLine({"time", "N11"}, TableFormat::csv), "time,N11\n");
}

TEST_F(TableFiles, WrittenTablesReadBackBitForBit) {
  ResultTable table({"time", "a", "b"});
  // The values are ones that a careless format loses: the sign of -0, the subnormal 1e-310, and
  // 0.30000000000000004, which needs all its 17 digits to differ from 0.3.
  const double rows[][3] = {{0, -0.0, 1e-310},
                            {0.1, std::nan(""), -std::numeric_limits<double>::infinity()},
                            {0.30000000000000004, 123456789.123, -1.5}};
  for (const auto& row : rows) table.addRow(row);
  for (const TableFormat format : {TableFormat::text, TableFormat::csv}) {
    const auto path = folder / (format == TableFormat::text ? "t.res" : "t.csv");
    table.write(path, format);
    const ResultTable back = readTable(path);
    ASSERT_EQ(back.columns(), table.columns());
    ASSERT_EQ(back.rowCount(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(bits(back.at(r, c)), bits(table.at(r, c))) << r << " " << c;
    }
  }
  // The text itself is pinned too, as a writer and a reader that were wrong in the same way would
  // still agree above.
  EXPECT_EQ(readAll(folder / "t.csv"),
            "time,a,b\n0,-0,1e-310\n0.1,nan,-inf\n0.30000000000000004,123456789.123,-1.5\n");
}

TEST_F(TableFiles, AFileThatCannotBeWrittenIsRefusedAtOnce) {
  // The parent folder does not exist, so the constructor has to throw, before any row is handed
  // over.
  EXPECT_THROW(TableFile((folder / "missing" / "t.res").string(), {"time"}, TableFormat::text), HistoryError);
  try {
    TableFile file(folder.string(), {"time"}, TableFormat::text);
    ADD_FAILURE() << "accepted a folder";
  } catch (const HistoryError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write \"" + folder.string() + "\": it is a folder");
  }
  EXPECT_TRUE(leftOver().empty());
}

TEST_F(TableFiles, TheOldFileStaysUntilTheNewOneIsComplete) {
  const auto path = folder / "t.res";
  std::ofstream(path) << "old\n";
  {
    TableFile file(path, {"time"}, TableFormat::text);
    const double row[] = {1};
    file.row(0, row);
    // Until finish, a row already handed over must not show under the final name.
    EXPECT_EQ(readAll(path), "old\n");
    // Dropped without finish: the partial file goes, the old one stays.
  }
  EXPECT_EQ(readAll(path), "old\n");
  EXPECT_EQ(leftOver(), std::vector<std::string>{"t.res"});
  TableFile file(path, {"time"}, TableFormat::text);
  const double row[] = {2};
  file.row(0, row);
  file.finish();
  EXPECT_EQ(readAll(path), "# time\n2\n");
  // After finish the new table stands under the final name, with no partial file beside it.
  EXPECT_EQ(leftOver(), std::vector<std::string>{"t.res"});
}

TEST_F(TableFiles, ReadingRefusesWhatIsNotATable) {
  const struct {
    const char* text;
    const char* message;  // after "FILE:"
  } rows[] = {
      {"", " has no header line naming its columns"},
      {"# time a\n0 1\n1\n", "3: 1 values for 2 columns"},
      {"time,a\n0,x\n", "2: \"x\" in column a is not a number"},
      {"1 2\n", "1: the first line must name the columns, but \"1\" is a number"},
      {"time a time\n", "1: the column \"time\" is named twice"},
  };
  int k = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto path = folder / ("r" + std::to_string(k++) + ".txt");
    std::ofstream(path) << row.text;
    try {
      readTable(path);
      ADD_FAILURE() << "accepted";
    } catch (const HistoryError& error) {
      const std::string message = error.what();
      // A message that starts with a space concerns the whole table and follows its quoted path;
      // the others start with a line number, counted from 1 with the header included. The second
      // row thus ends in "r1.txt:3: 1 values for 2 columns".
      const std::string wanted = row.message[0] == ' ' ? "the table \"" + path.string() + "\"" + row.message
                                                       : path.string() + ":" + row.message;
      EXPECT_EQ(message, wanted);
    }
  }
}

TEST_F(TableFiles, ReadingSkipsCommentsAndBlankLines) {
  const auto path = folder / "r.txt";
  // The first line with text is the header although it starts with #, while the later # line is a
  // comment. Tabs and a comma with a space both separate values, so the rows are 0 1 and 1 2.
  std::ofstream(path) << "\n# time\tN11\n# a comment\n0\t1\n\n1, 2\n";
  const ResultTable table = readTable(path);
  ASSERT_EQ(table.rowCount(), 2u);
  EXPECT_EQ(table.at(1, 1), 2.0);
}

}  // namespace
}  // namespace zdx::history
