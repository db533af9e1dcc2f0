// The table of zdxhost's script commands: each family of commands (sections, recorders, the
// database) gives its commands from a .cpp of its own, and CommandFamilies.cpp names every family
// once. The same table dispatches the commands and writes their part of --help.
#pragma once

#include <tcl.h>

#include <string>
#include <vector>

namespace zdx::driver {

class Session;

// Tcl 8.6 counts list elements and string lengths in int; Tcl 9 in Tcl_Size.
#if TCL_MAJOR_VERSION >= 9
using TclCount = Tcl_Size;
#else
using TclCount = int;
#endif

// One call of a command: its full name ("sec trial") and the words after that name.
struct Call {
  std::string command;
  Tcl_Obj* const* words;
  int count;
  // The interpreter the command runs in, for commands that evaluate script or keep state with it.
  Tcl_Interp* interp = nullptr;

  std::string word(int i) const { return Tcl_GetString(words[i]); }
};

// Runs a call; the result, or null for an empty one. A failure is thrown as a ScriptError.
using Handler = Tcl_Obj* (*)(Session&, const Call&);

// A command, or one subcommand of a command.
struct Form {
  const char* name;
  const char* arguments;  // the usage after the name
  int fewest;             // words after the name
  int most;               // -1: no limit
  Handler run;
  // What --help says of it, lines separated by "\n"; empty for a form that shares the text of
  // the form after it.
  const char* help;
};

// A top-level command: either one form (subcommands empty) or a set of subcommands.
struct Command {
  const char* name;
  Form direct;
  std::vector<Form> subcommands;
};

// A family's commands, in the order --help lists them.
using CommandFamily = const std::vector<Command>& (*)();

const std::vector<Command>& sectionCommands();   // SectionCommands.cpp
const std::vector<Command>& recorderCommands();  // RecorderCommands.cpp
const std::vector<Command>& databaseCommands();  // DatabaseCommands.cpp
const std::vector<Command>& modelCommands();     // ModelCommands.cpp
const std::vector<Command>& historyCommands();   // HistoryCommands.cpp

// Every family, in the order of --help (CommandFamilies.cpp).
const std::vector<CommandFamily>& commandFamilies();

// Word readers shared by the families (Commands.cpp). Each throws a ScriptError naming the call.
int tagWord(const Call& call, int i, const char* what = "tag");
double number(const Call& call, Tcl_Obj* word);
// The numbers of words[first..], each word a number or a list of numbers.
std::vector<double> numbers(const Call& call, int first);
std::vector<int> tagList(const Call& call, int i);
std::vector<std::string> wordsFrom(const Call& call, int first);

// Results.
Tcl_Obj* listOf(const std::vector<double>& values);
Tcl_Obj* intObject(int value);

}  // namespace zdx::driver
