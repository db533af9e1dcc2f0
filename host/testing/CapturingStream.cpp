/*
 * Keeps each stream call as an operation name and a list of strings, so that a test can compare or
 * print what was sent. Overloads share one name and are told apart by a first argument that gives
 * the type. Number settings are applied as well as recorded, so later doubles are kept in the
 * format then in force.
 */
#include "host/testing/CapturingStream.h"

#include <ostream>
#include <utility>

namespace zdx {
namespace {

// Null becomes an empty string, so the record does not tell the two apart.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// Escaping quotes, backslashes, line feeds and tabs keeps the ends of each argument clear in a
// printed call; other characters go out unchanged.
void writeQuoted(std::ostream& out, const std::string& s) {
  out << '"';
  for (const char c : s) {
    switch (c) {
      case '\n':
        out << "\\n";
        break;
      case '\t':
        out << "\\t";
        break;
      case '"':
        out << "\\\"";
        break;
      case '\\':
        out << "\\\\";
        break;
      default:
        out << c;
    }
  }
  out << '"';
}

std::string formatName(OutputStream::FloatFormat format) {
  switch (format) {
    case OutputStream::FloatFormat::general:
      return "general";
    case OutputStream::FloatFormat::fixed:
      return "fixed";
    case OutputStream::FloatFormat::scientific:
      return "scientific";
  }
  // Reached only by a value outside the named formats, which is then recorded as its number.
  return formatInt(static_cast<int>(format));
}

}  // namespace

// An integer attribute prints as addAttribute("int", "secTag", "7"): arguments are quoted even
// when they were numbers.
std::ostream& operator<<(std::ostream& out, const StreamCall& call) {
  out << call.op << '(';
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i != 0) out << ", ";
    writeQuoted(out, call.args[i]);
  }
  return out << ')';
}

void CapturingStream::record(std::string op, std::vector<std::string> args) {
  recorded.push_back(StreamCall{std::move(op), std::move(args)});
}

int CapturingStream::setPrecision(int digits) {
  record("setPrecision", {formatInt(digits)});
  return numbers.setPrecision(digits);
}

int CapturingStream::setFloatFormat(FloatFormat format) {
  record("setFloatFormat", {formatName(format)});
  return numbers.setFloatFormat(format);
}

int CapturingStream::valueTag(const char* name, const char* value) {
  record("valueTag", {text(name), text(value)});
  return 0;
}

int CapturingStream::openTag(const char* name) {
  record("openTag", {text(name)});
  return 0;
}

// Nesting is not tracked, so this answers 0 even when no element is open; an imbalance shows only
// in the recorded calls.
int CapturingStream::closeTag() {
  record("closeTag", {});
  return 0;
}

int CapturingStream::addAttribute(const char* name, const char* value) {
  record("addAttribute", {"text", text(name), text(value)});
  return 0;
}

int CapturingStream::addAttribute(const char* name, int value) {
  record("addAttribute", {"int", text(name), formatInt(value)});
  return 0;
}

int CapturingStream::addAttribute(const char* name, double value) {
  record("addAttribute", {"double", text(name), numbers.format(value)});
  return 0;
}

OutputStream& CapturingStream::write(const char* bytes, int count) {
  // A null pointer or a count of zero or less is still recorded as a call, with empty text.
  record("write",
         {"bytes", bytes && count > 0 ? std::string(bytes, static_cast<std::size_t>(count)) : std::string()});
  return *this;
}

OutputStream& CapturingStream::write(double value) {
  record("write", {"double", numbers.format(value)});
  return *this;
}

OutputStream& CapturingStream::write(int value) {
  record("write", {"int", formatInt(value)});
  return *this;
}

OutputStream& CapturingStream::write(const void* address) {
  record("write", {"pointer", formatPointer(address)});
  return *this;
}

OutputStream& CapturingStream::write(const char* s) {
  record("write", {"text", text(s)});
  return *this;
}

int CapturingStream::flush() {
  record("flush", {});
  return 0;
}

std::string CapturingStream::written() const {
  std::string all;
  for (const StreamCall& call : recorded) {
    // Relies on each write overload recording the type first and the text second. Writing "N = "
    // and then 3 gives "N = 3"; tags and attributes are left out.
    if (call.op == "write") all += call.args[1];
  }
  return all;
}

}  // namespace zdx
