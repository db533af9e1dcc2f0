// The words of the script command being executed, served to a plug-in through the host's three
// command-word readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zdx {

// A whole word as a decimal int: an optional "+" or "-" and at least one digit, nothing else (no
// blanks, no base prefix), within the range of int.
bool parseIntWord(std::string_view word, int& value);
// A whole word as a double, read by strtod (so "inf", "nan", "1e999" as inf and hexadecimal floats
// are numbers), with nothing left over and no leading blank.
bool parseDoubleWord(const std::string& word, double& value);

// The words of one command after its name, with a cursor at the first word not yet read. At most
// one CommandWords is the current command at a time; readInts, readDoubles and remainingArgs below
// serve that one. Not copyable: the current command is known by its address.
class CommandWords {
 public:
  CommandWords() = default;
  explicit CommandWords(std::vector<std::string> words);
  // Stops being the current command.
  ~CommandWords();
  CommandWords(const CommandWords&) = delete;
  CommandWords& operator=(const CommandWords&) = delete;

  // New words, with the cursor at the first; stays current if it was.
  void reset(std::vector<std::string> words);
  // Makes this the current command, replacing any other.
  void activate();
  // Leaves no current command.
  static void deactivate();
  // The current command, or null.
  static CommandWords* active();

  // Words not read yet.
  int remaining() const;
  // Words read so far.
  std::size_t position() const { return cursor; }
  const std::vector<std::string>& words() const { return list; }

  // Reads the next *count words, each wholly as an int (or a double), into values[0..*count):
  // 0, and the words are consumed. -1, and nothing is consumed or stored, when count is null or
  // negative, values is null while *count > 0, fewer than *count words remain, or any of them does
  // not parse. A count of 0 succeeds and reads nothing.
  int readInts(const int* count, int* values);
  int readDoubles(const int* count, double* values);

 private:
  std::vector<std::string> list;
  std::size_t cursor = 0;
};

// The host's command-word readers (ReadIntsFunction, ReadDoublesFunction and
// RemainingArgsFunction of the host-services header) over the current command. With no current
// command the readers return -1 and remainingArgs returns 0.
int readInts(int* count, int* values);
int readDoubles(int* count, double* values);
int remainingArgs();

}  // namespace zdx
