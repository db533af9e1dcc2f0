#include "host/history/Plot.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "host/history/HistoryError.h"
#include "host/history/Progress.h"

namespace zdx::history {
namespace {

class Plots : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps builds that run the same test at once out of each other's folder.
    folder = std::filesystem::temp_directory_path() /
             ("zdx-plot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    unsetenv("ZDX_PYTHON3");
  }
  PlotRequest request(const std::string& name) const {
    PlotRequest made;
    made.path = (folder / name).string();
    made.xLabel = "eps11";
    made.yLabel = "N11";
    made.curves.push_back({"a 'quoted' curve", {0, 1, 2}, {0, 1, 4}});
    made.curves.push_back({"b", {0, 1, 2}, {0, 2, std::nan("")}});
    return made;
  }
  std::string start(const std::string& name, std::size_t count) const {
    std::ifstream in(folder / name, std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
  }
  std::filesystem::path folder;
};

TEST_F(Plots, PngAndSvgAreRealImages) {
  plot(request("p.png"));
  EXPECT_EQ(start("p.png", 8), std::string("\x89PNG\r\n\x1a\n", 8));
  plot(request("p.svg"));
  const std::string svg = start("p.svg", 4096);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST_F(Plots, AMissingProgramIsAClearError) {
  setenv("ZDX_PYTHON3", "/nonexistent/python3", 1);
  try {
    plot(request("p.png"));
    ADD_FAILURE() << "plotted";
  } catch (const HistoryError& error) {
    EXPECT_STREQ(error.what(),
                 "cannot plot: the plotting program /nonexistent/python3 is not installed (Debian package "
                 "python3-matplotlib; tools/setup installs it)");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "p.png"));
}

TEST_F(Plots, AFailingProgramLeavesNoFile) {
  // A program that says something and fails, standing in for a broken plotter.
  const auto fake = folder / "fake-python3";
  std::ofstream(fake) << "#!/bin/sh\necho 'no such terminal' >&2\nexit 4\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  setenv("ZDX_PYTHON3", fake.c_str(), 1);
  try {
    plot(request("p.png"));
    ADD_FAILURE() << "plotted";
  } catch (const HistoryError& error) {
    EXPECT_NE(std::string(error.what()).find("failed (exit status 4): no such terminal"), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "p.png"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(Plots, APythonWithoutMatplotlibIsAClearError) {
  // A Python whose import of matplotlib fails: what the drawing program sees then.
  const auto fake = folder / "bare-python3";
  std::ofstream(fake) << "#!/bin/sh\necho \"No module named 'matplotlib'\" >&2\nexit 3\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  setenv("ZDX_PYTHON3", fake.c_str(), 1);
  try {
    plot(request("p.png"));
    ADD_FAILURE() << "plotted";
  } catch (const HistoryError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot plot: matplotlib is not installed for " + fake.string() +
                                             " (Debian package python3-matplotlib; tools/setup installs it): "
                                             "No module named 'matplotlib'");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "p.png"));
}

TEST_F(Plots, TextsReachThePictureAsWritten) {
  // Texts the drawing program must neither run, nor read as mathematics, nor leave out of the legend.
  PlotRequest odd = request("odd.svg");
  odd.title = "\"); import os; os._exit(9) #";
  odd.xLabel = "$x$ \\ 'q'";
  odd.curves[0].title = "_hidden";
  odd.curves[1].title = "two\nlines";
  // Not UTF-8: how Tcl holds a NUL.
  odd.yLabel = "N\xc0\x80 11";
  plot(odd);
  std::ifstream in(folder / "odd.svg", std::ios::binary);
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // SVG text is drawn as glyph paths, each text named in a comment before them.
  for (const char* shownText :
       {"_hidden", "two lines", "import os; os._exit(9) #", "$x$", "N\xef\xbf\xbd\xef\xbf\xbd 11"}) {
    SCOPED_TRACE(shownText);
    EXPECT_NE(svg.find(shownText), std::string::npos);
  }
}

TEST_F(Plots, RefusesOtherKindsOfFile) {
  EXPECT_THROW(plot(request("p.jpg")), HistoryError);
  PlotRequest none = request("p.png");
  none.curves.clear();
  EXPECT_THROW(plot(none), HistoryError);
}

TEST(ProgressLine, StepTimeRateAndTimeLeft) {
  EXPECT_EQ(Progress::line("history big", 250000, 1000000, 0.25, 0.5),
            "history big: step 250000 of 1000000, time 0.25, 5e+05 steps/s, 1.5 s left");
}

// What a program's standard output and error receive while `work` runs: both descriptors are sent
// into a file for that time.
std::string writtenDuring(const std::function<void()>& work) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int savedOut = dup(STDOUT_FILENO);
  const int savedError = dup(STDERR_FILENO);
  dup2(fileno(capture), STDOUT_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  work();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedError, STDERR_FILENO);
  close(savedOut);
  close(savedError);
  std::rewind(capture);
  std::string written;
  for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) written.push_back(static_cast<char>(c));
  std::fclose(capture);
  return written;
}

TEST(ProgressLine, NothingWithoutATerminal) {
  // With no delay and no interval every 256th row would be drawn on a terminal (the control); with
  // none, nothing reaches either standard stream, not even the erasing at the end.
  const double row[17] = {0.5};
  const auto run = [&row](std::FILE* terminal) {
    Progress progress(terminal, "h", 1000, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    for (std::int64_t index = 0; index < 1000; ++index) progress.row(index, row);
    progress.finish();
  };
  EXPECT_EQ(writtenDuring([&run] { run(nullptr); }), "");
  const std::string drawn = writtenDuring([&run] { run(stderr); });
  EXPECT_NE(drawn.find("\rh: step 0 of 1000, time 0.5"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K");
}

}  // namespace
}  // namespace zdx::history
