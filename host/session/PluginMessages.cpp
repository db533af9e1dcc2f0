/*
 * Sorts plug-in messages between the error stream and a log. Each write is formatted into
 * `pending`, from which route() takes the text and sends it on by the current phase. The Binding
 * and SectionCommand guards set that phase and drain `pending` as they begin and end, so text is
 * judged under the phase it was written in. During a section command the choice is made line by
 * line, and an unfinished line waits in `pending`.
 */
#include "host/session/PluginMessages.h"

#include <ostream>

#include "host/CommandWords.h"

namespace zdx::session {

PluginMessages::PluginMessages(std::ostream& errorStream, std::ostream* logStream, bool separateLog)
    : errors(errorStream), log(logStream), separate(separateLog) {}

PluginMessages::~PluginMessages() { route(true); }

PluginMessages::Binding::Binding(PluginMessages& stream) : messages(stream) { messages.enter(Phase::binding); }
PluginMessages::Binding::~Binding() { messages.leave(); }

PluginMessages::SectionCommand::SectionCommand(PluginMessages& stream) : messages(stream) {
  messages.enter(Phase::sectionCommand);
}
PluginMessages::SectionCommand::~SectionCommand() { messages.leave(); }

void PluginMessages::enter(Phase next) {
  route(true);
  phase = next;
  // A warning from an earlier section command must not send this one's banner to the error stream.
  warned = false;
}

void PluginMessages::leave() {
  route(true);
  // Phases do not stack: the end of a guard leads to `other`, whatever phase came before it.
  phase = Phase::other;
}

void PluginMessages::toLog(const std::string& text) {
  if (log == nullptr || text.empty()) return;
  *log << text;
  log->flush();
}

void PluginMessages::toErrors(const std::string& text) {
  if (!text.empty()) errors << text;
}

void PluginMessages::route(bool all) {
  std::string text = pending.str();
  if (text.empty()) return;
  // Emptied before sorting; a line that cannot be placed yet is put back at the end.
  pending.str(std::string());
  if (!separate || phase == Phase::other) {
    toErrors(text);
    return;
  }
  if (phase == Phase::binding) {
    toLog(text);
    return;
  }
  // The section command: line by line, since a banner and a warning are told apart by their start
  // and by whether a word has been read before them.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // A line's start decides where it goes, and that start may still be arriving: after "a\nWARN"
    // the first line is sent and "WARN" is held until its newline comes or `all` is set.
    if (end == std::string::npos && !all) break;
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    start = end == std::string::npos ? text.size() : end + 1;
    // Stays set for the rest of the command, so lines that continue a warning follow it to the
    // error stream.
    if (line.rfind("WARNING", 0) == 0) warned = true;
    const CommandWords* words = CommandWords::active();
    // The position is read when the line is routed, not when its first characters were written.
    // Without an active command, no word counts as read.
    const bool banner = !warned && (words == nullptr || words->position() == 0);
    if (banner) {
      toLog(line);
    } else {
      toErrors(line);
    }
  }
  pending << text.substr(start);
}

int PluginMessages::setPrecision(int digits) { return format.setPrecision(digits); }
int PluginMessages::setFloatFormat(FloatFormat value) { return format.setFloatFormat(value); }

int PluginMessages::valueTag(const char* name, const char* value) {
  const int result = format.valueTag(name, value);
  route();
  return result;
}
int PluginMessages::openTag(const char* name) {
  const int result = format.openTag(name);
  route();
  return result;
}
int PluginMessages::closeTag() {
  const int result = format.closeTag();
  route();
  return result;
}
int PluginMessages::addAttribute(const char* name, const char* value) {
  const int result = format.addAttribute(name, value);
  route();
  return result;
}
int PluginMessages::addAttribute(const char* name, int value) {
  const int result = format.addAttribute(name, value);
  route();
  return result;
}
int PluginMessages::addAttribute(const char* name, double value) {
  const int result = format.addAttribute(name, value);
  route();
  return result;
}

OutputStream& PluginMessages::write(const char* bytes, int count) {
  format.write(bytes, count);
  route();
  return *this;
}
OutputStream& PluginMessages::write(double value) {
  format.write(value);
  route();
  return *this;
}
OutputStream& PluginMessages::write(int value) {
  format.write(value);
  route();
  return *this;
}
OutputStream& PluginMessages::write(const void* address) {
  format.write(address);
  route();
  return *this;
}
OutputStream& PluginMessages::write(const char* text) {
  format.write(text);
  route();
  return *this;
}

int PluginMessages::flush() {
  // Sends an unfinished line too, judged by the part written so far; what follows it is then
  // judged as a new line.
  route(true);
  errors.flush();
  if (log != nullptr) log->flush();
  return 0;
}

}  // namespace zdx::session
