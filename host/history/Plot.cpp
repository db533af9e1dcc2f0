#include "host/history/Plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/history/Files.h"
#include "host/history/HistoryError.h"

extern char** environ;

#ifndef ZDX_PYTHON3
// The Python that has Debian's matplotlib.
#define ZDX_PYTHON3 "python3"
#endif

namespace zdx::history {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool executable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's file: as given when it names a folder, else the first match on the PATH.
std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (executable(candidate)) return candidate;
  }
  return "";
}

// A private folder for the data and the script, removed with its contents when this goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zdxhost-plot-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw HistoryError("cannot plot: no scratch folder for the plotting program: " + errorText(errno));
    }
    folder = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string file(const std::string& name) const { return folder + "/" + name; }

 private:
  std::string folder;
};

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw HistoryError("cannot plot: cannot write the plotting program's input " + path);
}

// Each curve as its number of points, then one line per point. matplotlib breaks a line at a NaN,
// which stands for an infinity as well.
std::string dataOf(const std::vector<Curve>& curves) {
  std::string text;
  for (const Curve& curve : curves) {
    const std::size_t count = std::min(curve.x.size(), curve.y.size());
    text += std::to_string(count) + "\n";
    for (std::size_t i = 0; i < count; ++i) {
      const double x = curve.x[i];
      const double y = curve.y[i];
      text += (std::isfinite(x) ? shown(x) : "nan") + " " + (std::isfinite(y) ? shown(y) : "nan") + "\n";
    }
  }
  return text;
}

// A text as one argument: a line break becomes a blank, and a NUL, which no argument can hold, too.
std::string oneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  return out;
}

// Draws the curves of a data file (see dataOf) into a PNG or an SVG. Everything it is told comes
// as arguments: the data file, the output file, its format, the title, the axis labels and one
// curve name per curve. Texts are shown as written (no mathematics between dollar signs). Exit
// status 3: matplotlib cannot be imported.
constexpr const char* plotProgram = R"PY(
import sys
try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FormatStrFormatter
except ImportError as missing:
    print(missing, file=sys.stderr)
    sys.exit(3)
def shown(word):
    # Bytes that are not UTF-8 (Tcl keeps a NUL as C0 80) are shown as U+FFFD.
    return word.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
data, out, kind = sys.argv[1:4]
title, xlabel, ylabel = (shown(word) for word in sys.argv[4:7])
names = [shown(word) for word in sys.argv[7:]]
matplotlib.rcParams["text.parse_math"] = False
matplotlib.rcParams["svg.hashsalt"] = "zdxhost"
curves = []
with open(data) as f:
    for name in names:
        xs, ys = [], []
        for _ in range(int(f.readline())):
            x, y = f.readline().split()
            xs.append(float(x))
            ys.append(float(y))
        curves.append((xs, ys))
fig, ax = plt.subplots(figsize=(8, 6), dpi=100)
lines = []
for xs, ys in curves:
    marks = {"marker": "o", "markersize": 4} if len(xs) <= 60 else {}
    lines.append(ax.plot(xs, ys, linewidth=2, **marks)[0])
# The names are set after the legend is made: matplotlib leaves out of a legend a label that
# starts with "_", but a column may well be named so.
legend = ax.legend(lines, ["curve"] * len(lines), loc="upper left")
for text, name in zip(legend.get_texts(), names):
    text.set_text(name)
if title:
    ax.set_title(title)
ax.set_xlabel(xlabel)
ax.set_ylabel(ylabel)
ax.grid(True)
ax.xaxis.set_major_formatter(FormatStrFormatter("%g"))
ax.yaxis.set_major_formatter(FormatStrFormatter("%g"))
fig.savefig(out, format=kind, metadata={"Date": None} if kind == "svg" else None)
)PY";

}  // namespace

std::string plottingProgram() {
  const char* chosen = std::getenv("ZDX_PYTHON3");
  return chosen && *chosen ? chosen : ZDX_PYTHON3;
}

void plot(const PlotRequest& request) {
  std::string format;
  if (endsWith(request.path, ".png")) {
    format = "png";
  } else if (endsWith(request.path, ".svg")) {
    format = "svg";
  } else {
    throw HistoryError("cannot plot into \"" + request.path + "\": the name must end in .png or .svg");
  }
  if (request.curves.empty()) throw HistoryError("cannot plot: no curve given");
  std::error_code ignored;
  if (std::filesystem::is_directory(request.path, ignored)) {
    throw HistoryError("cannot write \"" + request.path + "\": it is a folder");
  }
  const std::string name = plottingProgram();
  const std::string program = findProgram(name);
  if (program.empty()) {
    throw HistoryError("cannot plot: the plotting program " + name +
                       " is not installed (Debian package python3-matplotlib; tools/setup installs it)");
  }

  // The picture is drawn beside its file, then put in its place: never a half-drawn file.
  const std::string partial = partialName(request.path) + "." + format;
  {
    const int probe = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (probe < 0) throw HistoryError("cannot write \"" + request.path + "\": " + errorText(errno));
    ::close(probe);
  }
  struct RemovePartial {
    const std::string& path;
    ~RemovePartial() { ::unlink(path.c_str()); }
  } removePartial{partial};

  ScratchFolder scratch;
  const std::string data = scratch.file("curves.dat");
  const std::string log = scratch.file("log.txt");
  writeText(data, dataOf(request.curves));

  // The program text is fixed; what the script gave (names, titles, file names) goes in as
  // arguments and so can never change what the program does. -I keeps the current folder and
  // the PYTHON* variables out of what is imported.
  std::vector<std::string> words{program,
                                 "-I",
                                 "-c",
                                 plotProgram,
                                 data,
                                 partial,
                                 format,
                                 oneLine(request.title),
                                 oneLine(request.xLabel),
                                 oneLine(request.yLabel)};
  for (const Curve& curve : request.curves) words.push_back(oneLine(curve.title));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw HistoryError("cannot plot: cannot start " + program + ": " + errorText(spawned));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw HistoryError("cannot plot: lost the plotting program: " + errorText(errno));
  }
  std::string said;
  {
    std::ifstream in(log);
    std::stringstream all;
    all << in.rdbuf();
    said = all.str();
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    // Python says what went wrong last, after the traceback.
    if (said.size() > 600) said = "..." + said.substr(said.size() - 600);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    throw HistoryError("cannot plot: matplotlib is not installed for " + program +
                       " (Debian package python3-matplotlib; tools/setup installs it)" +
                       (said.empty() ? std::string() : ": " + said));
  }
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto size = std::filesystem::file_size(partial, ignored);
  if (!exited || ignored || size == 0) {
    const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    throw HistoryError("cannot plot \"" + request.path + "\": " + program + " failed (" + how + ")" +
                       (said.empty() ? std::string() : ": " + said));
  }
  if (::rename(partial.c_str(), request.path.c_str()) != 0) {
    throw HistoryError("cannot write \"" + request.path + "\": " + errorText(errno));
  }
}

}  // namespace zdx::history
