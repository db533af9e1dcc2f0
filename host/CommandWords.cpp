#include "host/CommandWords.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

#include "boundary/services/HostServices.h"

namespace zdx {
namespace {

CommandWords* current = nullptr;

// Reads the next `count` words with `parse` into a scratch copy first, so that a word that does not
// parse leaves both the cursor and the caller's values untouched.
template <class T, class Parse>
int readWords(const std::vector<std::string>& words, std::size_t& cursor, const int* count, T* values,
              Parse parse) {
  if (count == nullptr || *count < 0) return -1;
  const auto wanted = static_cast<std::size_t>(*count);
  if (wanted == 0) return 0;
  if (values == nullptr || words.size() - cursor < wanted) return -1;
  std::vector<T> parsed(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    if (!parse(words[cursor + i], parsed[i])) return -1;
  }
  for (std::size_t i = 0; i < wanted; ++i) values[i] = parsed[i];
  cursor += wanted;
  return 0;
}

}  // namespace

// The readers must match the host-services types exactly, or a host could not hand them over.
static_assert(std::is_same_v<decltype(&readInts), ReadIntsFunction>);
static_assert(std::is_same_v<decltype(&readDoubles), ReadDoublesFunction>);
static_assert(std::is_same_v<decltype(&remainingArgs), RemainingArgsFunction>);

bool parseIntWord(std::string_view word, int& value) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  // from_chars takes a "-" but no "+"; a "+" followed by another sign is still refused below.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return false;
  }
  if (first == last) return false;
  int parsed = 0;
  const auto result = std::from_chars(first, last, parsed, 10);
  if (result.ec != std::errc() || result.ptr != last) return false;
  value = parsed;
  return true;
}

bool parseDoubleWord(const std::string& word, double& value) {
  if (word.empty() || std::isspace(static_cast<unsigned char>(word.front()))) return false;
  const char* begin = word.c_str();
  char* end = nullptr;
  const double parsed = std::strtod(begin, &end);
  // An embedded zero character would end strtod's view of the word early.
  if (end != begin + word.size()) return false;
  value = parsed;
  return true;
}

CommandWords::CommandWords(std::vector<std::string> words) : list(std::move(words)) {}

CommandWords::~CommandWords() {
  if (current == this) current = nullptr;
}

void CommandWords::reset(std::vector<std::string> words) {
  list = std::move(words);
  cursor = 0;
}

void CommandWords::activate() { current = this; }

void CommandWords::deactivate() { current = nullptr; }

CommandWords* CommandWords::active() { return current; }

int CommandWords::remaining() const {
  const std::size_t left = list.size() - cursor;
  return left > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : static_cast<int>(left);
}

int CommandWords::readInts(const int* count, int* values) {
  return readWords(list, cursor, count, values,
                   [](const std::string& word, int& v) { return parseIntWord(word, v); });
}

int CommandWords::readDoubles(const int* count, double* values) {
  return readWords(list, cursor, count, values,
                   [](const std::string& word, double& v) { return parseDoubleWord(word, v); });
}

int readInts(int* count, int* values) { return current ? current->readInts(count, values) : -1; }

int readDoubles(int* count, double* values) { return current ? current->readDoubles(count, values) : -1; }

int remainingArgs() { return current ? current->remaining() : 0; }

}  // namespace zdx
