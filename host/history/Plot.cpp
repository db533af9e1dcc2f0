#include "host/history/Plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/history/Files.h"
#include "host/history/HistoryError.h"

extern char** environ;

namespace zdx::history {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A gnuplot string in single quotes, where a quote is written twice.
std::string gnuplotString(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += "''";
    else if (c == '\n' || c == '\r') out += ' ';
    else out += c;
  }
  return out + "'";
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

std::string dataOf(const std::vector<Curve>& curves) {
  std::string text;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    if (c > 0) text += "\n\n";
    const Curve& curve = curves[c];
    for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
      // gnuplot leaves out points whose coordinate is NaN; infinities are no better.
      const double x = curve.x[i];
      const double y = curve.y[i];
      text += (std::isfinite(x) ? shown(x) : "NaN") + " " + (std::isfinite(y) ? shown(y) : "NaN") + "\n";
    }
  }
  return text;
}

}  // namespace

std::string plottingProgram() {
  const char* chosen = std::getenv("ZDX_GNUPLOT");
  return chosen && *chosen ? chosen : "gnuplot";
}

void plot(const PlotRequest& request) {
  std::string terminal;
  if (endsWith(request.path, ".png")) {
    terminal = "pngcairo size 800,600 noenhanced";
  } else if (endsWith(request.path, ".svg")) {
    terminal = "svg size 800,600 noenhanced dynamic";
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
                       " is not installed (Debian package gnuplot-nox; tools/setup installs it)");
  }

  // The picture is drawn beside its file, then put in its place: never a half-drawn file.
  const std::string partial = partialName(request.path) + (endsWith(request.path, ".png") ? ".png" : ".svg");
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
  const std::string script = scratch.file("plot.gp");
  const std::string log = scratch.file("log.txt");
  writeText(data, dataOf(request.curves));

  std::string text = "set terminal " + terminal + "\n";
  text += "set output " + gnuplotString(partial) + "\n";
  if (!request.title.empty()) text += "set title " + gnuplotString(request.title) + "\n";
  text += "set xlabel " + gnuplotString(request.xLabel) + "\n";
  text += "set ylabel " + gnuplotString(request.yLabel) + "\n";
  text += "set grid\nset key left top\nset format y '%g'\nset format x '%g'\n";
  text += "plot ";
  for (std::size_t c = 0; c < request.curves.size(); ++c) {
    const Curve& curve = request.curves[c];
    if (c > 0) text += ", \\\n     ";
    text += gnuplotString(data) + " index " + std::to_string(c) + " using 1:2 with " +
            (curve.x.size() <= 60 ? "linespoints pointtype 7 pointsize 0.6" : "lines") + " linewidth 2 title " +
            gnuplotString(curve.title);
  }
  text += "\nset output\n";
  writeText(script, text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string scriptArgument = script;
  char* argv[] = {const_cast<char*>(program.c_str()), scriptArgument.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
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
    if (said.size() > 600) said = said.substr(0, 600) + "...";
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
