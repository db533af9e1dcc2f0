// The table of zdxhost's script commands: each family of commands (sections, recorders, the
// database) gives its commands from a .cpp of its own, and CommandFamilies.cpp names every family
// once. The same table dispatches the commands and writes their part of --help.
#pragma once

#include <tcl.h>

#include <map>
#include <string>
#include <vector>

#include "host/driver/TclCount.h"
#include "host/session/ScriptError.h"

struct Matrix;
struct Vector;

namespace zdx::session {
class Session;
}  // namespace zdx::session

namespace zdx::driver {

using session::Session;
// The session's error, which the dispatcher turns into the script's Tcl error.
using session::ScriptError;

// The last result of a command that answers a matrix, kept with the bits it was made from, so
// that an unchanged matrix (the tangent of an elastic section, asked again) is answered with the
// same Tcl value instead of a new one. A Tcl value is never changed while it is shared, and the
// cache holds one reference, so the value it hands out again is the one it made.
struct ResultCache {
  Tcl_Obj* object = nullptr;  // one reference held, or null
  int rows = 0;
  int cols = 0;
  std::vector<double> values;  // compared bit for bit
};

// One call of a command: its full name ("sec trial", made once when the command is registered),
// the words after that name, and its form's result cache.
struct Call {
  const std::string& command;
  Tcl_Obj* const* words;
  int count;
  // The interpreter the command runs in, for commands that evaluate script or keep state with it.
  Tcl_Interp* interp = nullptr;

  ResultCache* cache = nullptr;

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

// The word readers of every family (Commands.cpp): one reader for each kind of word, each
// refusal in one form, COMMAND: ?WHERE: ?expected WHAT but got "WORD" ("sec trial: expected a
// number but got "x"", "history run: -iterations: expected an integer count but got "many""),
// where WHERE names the option or the part of the command the word belongs to, when there is one.
// None allocates unless it fails.
// A decimal integer (an optional sign and digits, as the host's word reader takes it), read from
// the word's text, or its integer value when the word is a value with no text yet (made by expr);
// WHAT says what it counts or tags ("tag", "section tag", "count").
int integer(const Call& call, Tcl_Obj* word, const char* what, const std::string& where = {});
// The same of words[i].
int tagWord(const Call& call, int i, const char* what = "tag");
// A number: Tcl's, or what the host's word reader takes (so NaN and infinities are numbers).
double number(const Call& call, Tcl_Obj* word, const std::string& where = {});
// A Tcl boolean (1, 0, true, no, ...).
bool boolean(const Call& call, Tcl_Obj* word, const std::string& where = {});
// The elements of a Tcl list; WHAT says what the list holds ("a list of integer tags").
std::vector<Tcl_Obj*> items(const Call& call, Tcl_Obj* word, const char* what, const std::string& where = {});
// The numbers of words[first..], each word a number or a list of numbers, into `values`, whose
// storage is replaced only when the count differs from its size: a work vector kept from call to
// call costs no storage request while the count stays the same.
void readNumbers(const Call& call, int first, Vector& values);
// The same into a new std::vector.
std::vector<double> numbers(const Call& call, int first);
// The integers of words[first..], each word an integer or a list of integers, each a WHAT.
std::vector<int> integers(const Call& call, int first, const char* what = "tag");
// The integer tags of the list words[i].
std::vector<int> tagList(const Call& call, int i);
std::vector<std::string> wordsFrom(const Call& call, int first);
// OPTION VALUE pairs from words[first..], each OPTION one of `known` and none given twice.
std::map<std::string, Tcl_Obj*> options(const Call& call, int first, const std::vector<std::string>& known);

// Results, each made in one call from an array of elements (no list grown element by element).
Tcl_Obj* listOf(const std::vector<double>& values);
Tcl_Obj* listOf(const double* values, int count);
// The rows of a column-major matrix, as a list of row lists.
Tcl_Obj* rowsOf(const Matrix& matrix);
// The same, answered from `cache` when the matrix holds the same bits as the last time.
Tcl_Obj* rowsOf(const Matrix& matrix, ResultCache* cache);
Tcl_Obj* intObject(int value);

}  // namespace zdx::driver
