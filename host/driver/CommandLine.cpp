/*
 * Reads the words of the command line into one CommandLine value and builds the usage, help and
 * version texts. The parser makes one pass from the left: options set fields until a word ends
 * them, and what remains becomes the script and its arguments. It prints nothing and does not
 * exit; the caller learns the outcome from the action, with the reason in the problem field when
 * the action is bad. The text functions return whole strings that end in a newline, so the help
 * text can be put together by plain appending.
 */
#include "host/driver/CommandLine.h"

#include <tcl.h>

#include "host/driver/Commands.h"

namespace zdx::driver {

// The words must come without the program's own name, since the first one is already read as an
// option or the script. Fields set before an early return keep their values, so the action has to
// be looked at first.
CommandLine parseCommandLine(const std::vector<std::string>& words, bool standardInputIsTerminal) {
  CommandLine line;
  std::size_t i = 0;
  // After the loop, i is the index of the script word, or words.size() when no script was given.
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Help and version return at once, so the words after them are not checked: "-h --bogus" shows
    // the help, while "--bogus -h" is a bad command line.
    if (word == "-h" || word == "--help") {
      line.action = CommandLine::Action::help;
      return line;
    }
    if (word == "-V" || word == "--version") {
      line.action = CommandLine::Action::version;
      return line;
    }
    if (word == "-q" || word == "--quiet") {
      line.quiet = true;
      continue;
    }
    if (word == "--strict") {
      line.strict = true;
      continue;
    }
    // The rfind from position 0 is a prefix test. The "=" belongs to the prefix, so
    // "--plugin-logs" does not match and ends as an unknown option.
    if (word == "--plugin-log" || word.rfind("--plugin-log=", 0) == 0) {
      std::string file;
      if (word == "--plugin-log") {
        // This test keeps words[++i] below in range. The next word is taken as the name whatever
        // it looks like: "--plugin-log --strict" names the file "--strict" and does not set
        // strict.
        if (i + 1 == words.size()) {
          line.action = CommandLine::Action::bad;
          line.problem = "option \"--plugin-log\" needs a FILE";
          return line;
        }
        file = words[++i];
      } else {
        file = word.substr(std::string("--plugin-log=").size());
      }
      if (file.empty()) {
        line.action = CommandLine::Action::bad;
        line.problem = "option \"--plugin-log\" needs a FILE, not an empty name";
        return line;
      }
      // When the option is given twice, the last name wins.
      line.pluginLog = file;
      continue;
    }
    if (word == "--junit" || word.rfind("--junit=", 0) == 0) {
      const bool joined = word != "--junit";
      if (!joined && i + 1 == words.size()) {
        line.action = CommandLine::Action::bad;
        line.problem = "option \"--junit\" needs a FILE";
        return line;
      }
      // 8 is the length of "--junit=", so "--junit=out.xml" gives "out.xml". In the other form,
      // ++i steps over the name so that the loop does not take it for the script.
      line.junitReport = joined ? word.substr(8) : words[++i];
      // An empty name has to be refused here, because an empty junitReport stands for no report.
      if (line.junitReport.empty()) {
        line.action = CommandLine::Action::bad;
        line.problem = "option \"--junit\" needs a FILE, not an empty name";
        return line;
      }
      continue;
    }
    // Stepping past "--" leaves i on the script even if that word begins with "-". With nothing
    // after it, i equals words.size() and the case of no script below applies.
    if (word == "--") {
      ++i;
      break;
    }
    // The size test lets a lone "-" through as the script. Short options cannot be joined: "-qV"
    // is unknown.
    if (word.size() > 1 && word[0] == '-') {
      line.action = CommandLine::Action::bad;
      line.problem = "unknown option \"" + word + "\"";
      return line;
    }
    break;
  }
  // This must come before words[i] is read below.
  if (i == words.size()) {
    if (standardInputIsTerminal) {
      line.action = CommandLine::Action::bad;
      line.problem = "no script given (and standard input is a terminal)";
      return line;
    }
    line.fromStandardInput = true;
    return line;
  }
  if (words[i] == "-") {
    line.fromStandardInput = true;
  } else {
    line.script = words[i];
  }
  // For the words "-q run.tcl a -b", i is 1 and the arguments are "a" and "-b": options after the
  // script belong to the script. When the script is the last word, the range is empty.
  line.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
  return line;
}

std::string usageLine() { return "Usage: zdxhost [OPTION]... [SCRIPT [ARG]...]\n"; }

std::string helpText(const std::vector<std::string>& pluginSearchPath) {
  std::string text = usageLine();
  text +=
      "Runs the Tcl 8.6 script SCRIPT with commands that load Zendrix section plug-ins, create\n"
      "sections, drive them through trial deformations, record their responses to files, and save\n"
      "and restore them. With SCRIPT \"-\", or with no SCRIPT while standard input is not a\n"
      "terminal, the script is read from standard input. The ARGs are the script's $argv.\n"
      "\n"
      "The Plenarix section: only the three membrane resultants (entries 0 to 2) carry values;\n"
      "the bending and transverse shear resultants (3 to 7) are always signed zeros or NaN. The\n"
      "tangent's bending block holds only K(3,4) = K(4,3) = -nu*D with a zero diagonal, so it is\n"
      "indefinite and the tangent singular. Its flexibility is a copy of the tangent, with the\n"
      "plug-in's \"Matrix::Solve - not implemented in dll\" message: not an inverse.\n"
      "\n"
      "Options:\n"
      "  -h, --help       show this help and exit\n"
      "  -V, --version    show the version and exit\n"
      "  -q, --quiet      do not write the plug-ins' binding lines and banners (their warnings\n"
      "                   and every error still go to standard error)\n"
      "      --plugin-log FILE\n"
      "                   write the plug-ins' binding lines and banners to FILE instead\n"
      "      --strict     make section constants that cannot be meant errors (see below)\n"
      "      --junit FILE write the script's checks to FILE as a JUnit XML report\n"
      "      --           end of the options: the next word is the SCRIPT\n"
      "\n";
  text += commandSummary();
  text +=
      "\n"
      "Recorded files: XML (one header per section, then one <Row step=\"N\"> per step), text (a\n"
      "header line \"# step 7:s0 7:s1 ...\" naming each column by section tag and component, the\n"
      "stiffness as 7:K(i,j), then one line per step: N and the values) or CSV (the same with\n"
      "commas, the header without \"# \"). With -time the time of each step follows N. Numbers\n"
      "are written in their shortest form that reads back exactly; every step is flushed, and\n"
      "files are closed when the script ends or fails.\n"
      "\n"
      "Warnings: for \"section Plenarix\" zdxhost warns on standard error, naming the tag and\n"
      "the word, about each constant that cannot be meant (the plug-in takes them unchanged): NaN\n"
      "or infinite values, numbers that overflowed while being read, E1, E2, G or h not\n"
      "positive, nu with 1 - nu^2*E2/E1 not positive, rho negative, and words after rho. With\n"
      "--strict they are errors and no section is made.\n"
      "\n"
      "History tables: the line \"# time eps11 ... Q23\" (in CSV, the names separated by commas),\n"
      "then one row for the initial state and one per step, each number in its shortest form\n"
      "that reads back exactly. A file is put in place only when it is complete; a history that\n"
      "stops early keeps the rows before it. A history that runs longer than a second shows its\n"
      "progress on standard error when that is a terminal.\n"
      "\n"
      "Plug-ins: \"section TYPE\" loads libTYPE.so from the first folder that has it, in this order:\n"
      "the folders of ZDX_PLUGIN_PATH (a colon-separated list), then the plug-in folders of the\n"
      "installation the program belongs to and of the build, where they exist. Now:\n";
  // The folders follow the "Now:" that ends the text above, in the order given; an empty list
  // leaves nothing under it.
  for (const auto& folder : pluginSearchPath) text += "  " + folder + "\n";
  text +=
      "\n"
      "Exit status: 0 when the script ran to its end (or the status given to its exit), 1 when a\n"
      "command failed and the script did not catch it (the file, the line and the message go to\n"
      "standard error), 2 for a bad command line or an unreadable script, 3 when the script ran to\n"
      "its end but a check failed.\n";
  return text;
}

std::string versionText(const std::string& version) {
  int major = 0;
  int minor = 0;
  int patch = 0;
  int type = 0;
  // This asks the Tcl library in use at run time, not the header's version macros. The release
  // type is received but not shown.
  Tcl_GetVersion(&major, &minor, &patch, &type);
  return "zdxhost " + version + " (Tcl " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(patch) + ")\n";
}

}  // namespace zdx::driver
