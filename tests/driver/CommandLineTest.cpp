/*
 * Checks how parseCommandLine turns a list of words into a CommandLine and what helpText prints.
 * The two table tests feed a row's words to the parser, with a flag for whether standard input is
 * a terminal, and compare the fields of the returned value with the row. The last two tests pin
 * wording: the problem text of refused lines, and the fragments and folder order of the help.
 */
#include "host/driver/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zdx::driver {
namespace {

using Words = std::vector<std::string>;
using Action = CommandLine::Action;

TEST(CommandLine, ReadsOptionsScriptAndArguments) {
  struct Row {
    const char* name;
    Words words;
    // Passed as the second argument of parseCommandLine. It matters when no script is named: the
    // empty list runs from standard input with false and is Action::bad with true.
    bool terminal;
    Action action;
    std::string script;
    bool fromStandardInput;
    Words arguments;
  };
  const Row rows[] = {
      {"script", {"walk.tcl"}, true, Action::run, "walk.tcl", false, {}},
      {"script and arguments", {"walk.tcl", "a", "-b"}, true, Action::run, "walk.tcl", false, {"a", "-b"}},
      {"options after the script belong to it",
       {"walk.tcl", "--help"},
       true,
       Action::run,
       "walk.tcl",
       false,
       {"--help"}},
      {"dash is standard input", {"-", "x"}, true, Action::run, "", true, {"x"}},
      {"nothing, from a pipe", {}, false, Action::run, "", true, {}},
      {"double dash, then a script", {"--", "-odd.tcl", "y"}, true, Action::run, "-odd.tcl", false, {"y"}},
      {"double dash, then nothing, from a pipe", {"--"}, false, Action::run, "", true, {}},
      {"help", {"--help"}, true, Action::help, "", false, {}},
      {"short help", {"-h", "walk.tcl"}, true, Action::help, "", false, {}},
      {"version", {"--version"}, true, Action::version, "", false, {}},
      {"short version", {"-V"}, true, Action::version, "", false, {}},
      {"unknown option", {"--frobnicate", "walk.tcl"}, true, Action::bad, "", false, {}},
      {"nothing, at a terminal", {}, true, Action::bad, "", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandLine line = parseCommandLine(row.words, row.terminal);
    EXPECT_EQ(line.action, row.action);
    // Compared for the rows that do not run as well: {"-h", "walk.tcl"} must leave script empty,
    // so a word after the option that settles the action is not taken as a script.
    EXPECT_EQ(line.script, row.script);
    EXPECT_EQ(line.fromStandardInput, row.fromStandardInput);
    EXPECT_EQ(line.arguments, row.arguments);
  }
}

TEST(CommandLine, ReadsTheQuietLogAndStrictOptions) {
  struct Row {
    const char* name;
    Words words;
    Action action;
    bool quiet;
    std::string pluginLog;
    bool strict;
    std::string script;
    Words arguments;
  };
  const Row rows[] = {
      {"none", {"walk.tcl"}, Action::run, false, "", false, "walk.tcl", {}},
      {"quiet", {"-q", "walk.tcl"}, Action::run, true, "", false, "walk.tcl", {}},
      {"long quiet", {"--quiet", "walk.tcl"}, Action::run, true, "", false, "walk.tcl", {}},
      {"log file", {"--plugin-log", "run.log", "walk.tcl"}, Action::run, false, "run.log", false, "walk.tcl", {}},
      {"log file joined",
       {"--plugin-log=run.log", "walk.tcl"},
       Action::run,
       false,
       "run.log",
       false,
       "walk.tcl",
       {}},
      {"a log file that looks like an option",
       {"--plugin-log", "-q", "walk.tcl"},
       Action::run,
       false,
       "-q",
       false,
       "walk.tcl",
       {}},
      {"strict", {"--strict", "walk.tcl", "1"}, Action::run, false, "", true, "walk.tcl", {"1"}},
      {"all, then double dash",
       {"--strict", "-q", "--plugin-log=x", "--", "-s.tcl"},
       Action::run,
       true,
       "x",
       true,
       "-s.tcl",
       {}},
      {"after the script they are the script's",
       {"walk.tcl", "-q", "--strict"},
       Action::run,
       false,
       "",
       false,
       "walk.tcl",
       {"-q", "--strict"}},
      {"log without its file", {"--plugin-log"}, Action::bad, false, "", false, "", {}},
      {"log with an empty file", {"--plugin-log=", "walk.tcl"}, Action::bad, false, "", false, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A terminal is claimed for all rows, so Action::run here can come only from a named script,
    // not from reading standard input.
    const CommandLine line = parseCommandLine(row.words, true);
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.quiet, row.quiet);
    EXPECT_EQ(line.pluginLog, row.pluginLog);
    EXPECT_EQ(line.strict, row.strict);
    EXPECT_EQ(line.script, row.script);
    EXPECT_EQ(line.arguments, row.arguments);
  }
  EXPECT_EQ(parseCommandLine({"--plugin-log"}, true).problem, "option \"--plugin-log\" needs a FILE");
}

TEST(CommandLine, SaysWhatIsWrong) {
  // With false, a missing script would be accepted as standard input, so the complaint can come
  // only from the unknown option.
  EXPECT_EQ(parseCommandLine({"-x"}, false).problem, "unknown option \"-x\"");
  EXPECT_EQ(parseCommandLine({}, true).problem, "no script given (and standard input is a terminal)");
}

TEST(CommandLine, HelpListsTheCommandsAndThePluginFolders) {
  const std::string help = helpText({"/first", "/second"});
  // Searching backwards from position 0 can match only at the very start, so the result is 0 if
  // the help begins with the usage line and npos otherwise.
  EXPECT_EQ(help.rfind(usageLine(), 0), 0u);
  // Fragments are searched one by one, so the text around them may change freely. The folder
  // fragment is the strict one: it fixes two spaces of indent, one folder to a line and no gap
  // between the two.
  for (const char* part : {"section TYPE TAG",
                           "sec trial TAG",
                           "sec tags",
                           "recorder xml ?-time? FILE TAGS",
                           "recorder text ?-time? FILE TAGS",
                           "recorder csv ?-time? FILE TAGS",
                           "recorder close NUMBER",
                           "record ?TIME?",
                           "not an inverse",
                           "membrane",
                           "database memory",
                           "database file FOLDER",
                           "database save COMMIT",
                           "database restore COMMIT",
                           "ZDX_PLUGIN_PATH",
                           "  /first\n  /second\n",
                           "--version",
                           "--quiet",
                           "--plugin-log FILE",
                           "--strict",
                           "Exit status"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(help.find(part), std::string::npos);
  }
  // npos is the largest value of its type, so a missing "/second" would pass this comparison; the
  // joined folder fragment in the loop catches that case.
  EXPECT_LT(help.find("/first"), help.find("/second"));
}

}  // namespace
}  // namespace zdx::driver
