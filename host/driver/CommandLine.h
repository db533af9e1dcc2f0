// The command line of zdxhost: options, the script and its arguments, and the texts of --help
// and --version.
#pragma once

#include <string>
#include <vector>

namespace zdx::driver {

struct CommandLine {
  enum class Action { run, help, version, bad };

  Action action = Action::run;
  // The script file; empty when the script comes from standard input.
  std::string script;
  bool fromStandardInput = false;
  // The words after the script: the script's $argv.
  std::vector<std::string> arguments;
  // --junit FILE: where the JUnit report of the script's checks goes ("" for none).
  std::string junitReport;
  // What is wrong with a bad command line.
  std::string problem;
  // -q/--quiet: the plug-ins' binding lines and banners are not written at all.
  bool quiet = false;
  // --plugin-log FILE: they are written to FILE instead of standard error.
  std::string pluginLog;
  // --strict: section constants that cannot be meant are errors, not warnings.
  bool strict = false;
};

// zdxhost [OPTION]... [SCRIPT [ARG]...]. Options come before the script: -h/--help, -V/--version,
// -q/--quiet, --plugin-log FILE (or --plugin-log=FILE), --strict, --junit FILE (or --junit=FILE),
// and "--", after which the next word is the script even if it begins with "-". A script of "-"
// is standard input; so is no script at all when standard input is not a terminal (with a
// terminal, it is a bad command line).
CommandLine parseCommandLine(const std::vector<std::string>& words, bool standardInputIsTerminal);

// "Usage: zdxhost [OPTION]... [SCRIPT [ARG]...]\n".
std::string usageLine();
// The whole --help text, with the plug-in folders in their search order.
std::string helpText(const std::vector<std::string>& pluginSearchPath);
// "zdxhost VERSION (Tcl X.Y.Z)\n".
std::string versionText(const std::string& version);

}  // namespace zdx::driver
