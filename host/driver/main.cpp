// zdxhost: runs a Tcl script that loads Zendrix section plug-ins and drives their sections.
#include <tcl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/StopSignals.h"
#include "host/driver/CommandLine.h"
#include "host/driver/HistoryCommands.h"
#include "host/driver/Interpreter.h"
#include "host/session/PluginRegistry.h"
#include "host/session/Session.h"
#include "host/process/ProcessControl.h"
#include "host/session/ModelEngine.h"

#ifndef ZDX_VERSION
#error "ZDX_VERSION (the program's version) must be defined by the build"
#endif
// ZDX_BUILT_PLUGIN_FOLDER, the folder of the built plug-in, is defined for the program in the build
// tree only: an installed program never looks into a build tree.
#ifndef ZDX_BUILT_PLUGIN_FOLDER
#define ZDX_BUILT_PLUGIN_FOLDER ""
#endif
#ifndef ZDX_INSTALLED_PLUGIN_FOLDER
#error "ZDX_INSTALLED_PLUGIN_FOLDER (the plug-in folder relative to the program) must be defined"
#endif
// The analysis library: the built one for the program in the build tree, and the installed one
// relative to the program.
#ifndef ZDX_BUILT_ANALYSIS_LIBRARY
#define ZDX_BUILT_ANALYSIS_LIBRARY ""
#endif
#ifndef ZDX_INSTALLED_ANALYSIS_LIBRARY
#error "ZDX_INSTALLED_ANALYSIS_LIBRARY (the analysis library relative to the program) must be defined"
#endif

namespace {

using zdx::driver::CommandLine;

constexpr int badCommandLine = 2;

// The running program's own file, with links resolved, so that an installed program finds the
// plug-ins installed beside it wherever it is called from.
std::string programFile(const char* argv0) {
  std::error_code failure;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (!failure) return self.string();
  return argv0 ? argv0 : "";
}

// The folder if it exists now, else "": a built-in folder that is not there (the build folder of an
// installed program that was since removed, the install folder of a program in its build tree)
// would only lengthen the search path in every message.
std::string ifPresent(const std::string& folder) {
  std::error_code failure;
  return std::filesystem::is_directory(folder, failure) ? folder : std::string();
}

// Whether a file can be written at `path` when the script ends: the folder takes a new file (one is
// made beside it and removed again) and `path` is no folder. "" or the reason. The file itself is
// not touched, so that an old report stays until the new one replaces it.
std::string unwritable(const std::string& path) {
  std::error_code failure;
  if (std::filesystem::is_directory(path, failure)) return "it is a folder";
  const std::string probe = path + ".probe-" + std::to_string(::getpid());
  const int made = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made < 0) return std::make_error_code(static_cast<std::errc>(errno)).message();
  ::close(made);
  ::unlink(probe.c_str());
  return {};
}

int refuse(const std::string& problem) {
  std::cerr << "zdxhost: " << problem << "\n"
            << zdx::driver::usageLine() << "Try \"zdxhost --help\" for more information.\n";
  return badCommandLine;
}

// The processes of this run: one, or those of the analysis library under mpirun.
zdx::process::ProcessControl* processes = nullptr;

// Stops every process of several after this one failed, with what the script wrote so far.
void stopAll(int status) {
  if (processes->count() == 1) return;
  if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
  std::fflush(nullptr);
  processes->stopEveryProcess(status);
}

// How long a process that ended its script waits for the others to end theirs (a script that
// runs a collective command on some processes only would leave them waiting for ever).
double endOfRunSeconds() {
  const char* given = std::getenv("ZDX_MPI_WAIT_SECONDS");
  char* end = nullptr;
  const double seconds = given != nullptr ? std::strtod(given, &end) : 0;
  return given != nullptr && end != given && seconds > 0 ? seconds : 600;
}

// Tcl's exit: a process of several that exits with a failure stops the others, which may be
// waiting for it; otherwise as Tcl's own (finalise, then exit).
void exitProcess(ClientData data) {
  const int status = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
  if (status != 0) stopAll(status);
  processes->finishTogether(endOfRunSeconds());
  Tcl_Finalize();
  // Started before the script under mpirun, PETSc (and MPI) ends here if no solve registered its end.
  processes->finish();
  std::exit(status);
}

// Under mpirun every process runs the script: MPI (through PETSc, with the script's PETSc options)
// starts before it, so that the script can ask which process it is, and only process 0 keeps its
// standard output, so that the script's output appears once. Standard error stays every
// process's own.
void startProcesses(const std::vector<std::string>& arguments) {
  // mpirun merges the processes' standard error; written a line at a time, their lines stay whole
  // instead of being cut into each other at every piece of a message.
  static char lineBuffer[1 << 14];
  std::setvbuf(stderr, lineBuffer, _IOLBF, sizeof lineBuffer);
  std::cerr.unsetf(std::ios::unitbuf);
  processes->start(arguments);
  Tcl_SetExitProc(exitProcess);
  if (processes->rank() != 0) {
    std::fflush(stdout);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
      dup2(nowhere, STDOUT_FILENO);
      close(nowhere);
    }
  }
}

// SIGINT and SIGTERM: the command under way finishes (a history at the end of its step, a save
// rolled back), then the script is unwound past every catch, the run is finished as after an
// error (checks reported, recorders closed, result files in place) and the status is 128 + the
// signal. The handler only marks Tcl's asynchronous event; Tcl runs stopScript between commands.
Tcl_AsyncHandler stopHandler = nullptr;
Tcl_Interp* stoppedInterpreter = nullptr;

void markStop() {
  if (stopHandler != nullptr) Tcl_AsyncMark(stopHandler);
}

int stopScript(ClientData, Tcl_Interp*, int code) {
  if (stoppedInterpreter != nullptr) {
    const std::string text = std::string("interrupted by ") + zdx::stopSignalName(zdx::stopSignal());
    // Tcl takes the message and releases it.
    Tcl_CancelEval(stoppedInterpreter, Tcl_NewStringObj(text.c_str(), -1), nullptr, TCL_CANCEL_UNWIND);
  }
  return code;
}

int run(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = zdx::driver::parseCommandLine(words, isatty(STDIN_FILENO) == 1);
  const std::vector<std::string> searchPath = zdx::session::pluginSearchPath(
      std::getenv("ZDX_PLUGIN_PATH"),
      ifPresent(zdx::session::installedPluginFolder(programFile(argc > 0 ? argv[0] : nullptr),
                                                    ZDX_INSTALLED_PLUGIN_FOLDER)),
      ifPresent(ZDX_BUILT_PLUGIN_FOLDER));

  switch (line.action) {
    case CommandLine::Action::help:
      std::cout << zdx::driver::helpText(searchPath);
      return std::cout.flush() ? 0 : 1;
    case CommandLine::Action::version:
      std::cout << zdx::driver::versionText(ZDX_VERSION);
      return std::cout.flush() ? 0 : 1;
    case CommandLine::Action::bad:
      return refuse(line.problem);
    case CommandLine::Action::run:
      break;
  }

  // Every file named on the command line is checked before the script runs: a report that could
  // not be written at the end would hide the script's own status.
  if (!line.junitReport.empty()) {
    if (const std::string why = unwritable(line.junitReport); !why.empty()) {
      return refuse("cannot write the JUnit report \"" + line.junitReport + "\": " + why);
    }
  }

  // A run by hand loads the analysis library at its first model; under mpirun it is loaded now, as
  // every process takes part in MPI from the start. Only process 0 has the launcher's standard
  // input: it reads a script given there and hands it to the others.
  const std::string analysisLibrary = zdx::session::analysisLibraryFile(
      programFile(argc > 0 ? argv[0] : nullptr), ZDX_INSTALLED_ANALYSIS_LIBRARY, ZDX_BUILT_ANALYSIS_LIBRARY);
  const bool parallel = zdx::process::launchedByMpi();
  static zdx::process::SingleProcess oneProcess;
  processes = &oneProcess;
  if (parallel) {
    try {
      processes = &zdx::session::loadAnalysis(analysisLibrary).processes();
    } catch (const std::exception& failure) {
      std::cerr << "zdxhost: " << failure.what() << "\n";
      return 1;
    }
    startProcesses(line.arguments);
  }
  std::string standardInput;
  if (line.fromStandardInput) {
    if (processes->rank() == 0) {
      standardInput.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    standardInput = processes->fromFirstProcess(standardInput);
  } else {
    std::error_code failure;
    // Every process finds the same: each refuses alike, and MPI ends in order.
    std::string problem;
    if (std::filesystem::is_directory(line.script, failure)) {
      problem = "cannot read the script \"" + line.script + "\": it is a folder";
    } else if (std::ifstream script(line.script); !script) {
      problem = "cannot read the script \"" + line.script +
                "\": " + std::make_error_code(static_cast<std::errc>(errno)).message();
    }
    if (!problem.empty()) {
      if (parallel) processes->finish();
      return refuse(problem);
    }
  }

  // Outlives the session, whose plug-ins write to it until they are closed.
  std::ofstream pluginLog;
  zdx::session::SessionOptions options;
  options.strict = line.strict;
  options.analysisLibrary = analysisLibrary;
  options.separatePluginLog = line.quiet || !line.pluginLog.empty();
  if (!line.pluginLog.empty()) {
    errno = 0;
    pluginLog.open(line.pluginLog, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!pluginLog) {
      return refuse("cannot write the plug-in log \"" + line.pluginLog +
                    "\": " + std::make_error_code(static_cast<std::errc>(errno)).message());
    }
    options.pluginLog = &pluginLog;
  }

  Tcl_FindExecutable(argc > 0 ? argv[0] : nullptr);
  int status = 0;
  {
    zdx::session::Session session(searchPath, options);
    {
      zdx::driver::Interpreter interpreter(session);
      // The script's own "puts stderr" a line at a time too (Tcl writes standard error unbuffered,
      // the text and its newline apart).
      if (parallel) {
        if (Tcl_Channel errors = Tcl_GetStdChannel(TCL_STDERR))
          Tcl_SetChannelOption(nullptr, errors, "-buffering", "line");
      }
      stoppedInterpreter = interpreter.interpreter();
      stopHandler = Tcl_AsyncCreate(stopScript, nullptr);
      zdx::catchStopSignals(markStop);
      zdx::driver::setCheckReport(session, line.junitReport,
                                  line.fromStandardInput ? "(standard input)" : line.script);
      status = line.fromStandardInput ? interpreter.runText(standardInput, "(standard input)", line.arguments)
                                      : interpreter.runFile(line.script, line.arguments);
      // The check report, and status 3 for a script that ran to its end with a failed check.
      status = zdx::driver::finishChecks(session, status,
                                         status == 0 ? "" : Tcl_GetStringResult(interpreter.interpreter()));
      // Recorders finished and sections deleted while the interpreter still stands, and before the
      // plug-ins close, also when the script failed.
      session.close();
      // Later signals end the program as they normally do.
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      stoppedInterpreter = nullptr;
      Tcl_AsyncDelete(stopHandler);
      stopHandler = nullptr;
    }
  }
  if (const int signal = zdx::stopSignal(); signal != 0) {
    status = 128 + signal;
    std::cerr << "zdxhost: interrupted by " << zdx::stopSignalName(signal)
              << ": stopped after the command under way; completed files are in place (exit status " << status
              << ")\n";
  }
  // A failure of one process of several stops them all, before any waits for it at a collective
  // step or at the end.
  if (status != 0) stopAll(status);
  processes->finishTogether(endOfRunSeconds());
  // Flushes the script's own channels (its puts to standard output among them).
  Tcl_Finalize();
  processes->finish();
  // Gmsh (and PETSc, when a solve started it) end with the run, every model being gone with the
  // session: a run that read a mesh but never solved would otherwise leave Gmsh's model behind.
  if (zdx::session::Analysis* loaded = zdx::session::loadedAnalysis()) loaded->finish();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) fails as a write error that the save, the
  // recorder or the table reports, instead of ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "zdxhost: " << failure.what() << "\n";
  } catch (...) {
    std::cerr << "zdxhost: failed\n";
  }
  return 1;
}
