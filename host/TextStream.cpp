/*
 * Formats values and indented tags onto a std::ostream. The stack of open names gives both the
 * indentation and the text of each end tag. startTagOpen means that the innermost start tag still
 * lacks its closing bracket; the write overloads, valueTag and openTag complete it first, while
 * attribute and closeTag choose their form by it.
 */
#include "host/TextStream.h"

#include <ostream>

namespace zdx {
namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

int TextStream::setPrecision(int digits) { return numbers.setPrecision(digits); }

int TextStream::setFloatFormat(FloatFormat format) { return numbers.setFloatFormat(format); }

void TextStream::finishStartTag() {
  if (!startTagOpen) return;
  out << ">\n";
  startTagOpen = false;
}

void TextStream::indent(std::size_t depth) {
  for (std::size_t i = 0; i < depth; ++i) out << "  ";
}

int TextStream::valueTag(const char* name, const char* value) {
  finishStartTag();
  indent(open.size());
  out << '<' << orEmpty(name) << '>' << orEmpty(value) << "</" << orEmpty(name) << ">\n";
  return 0;
}

int TextStream::openTag(const char* name) {
  finishStartTag();
  // Indented before the name is pushed, so the depth counts only enclosing elements: the outermost
  // tag gets no blanks, its child two.
  indent(open.size());
  out << '<' << orEmpty(name);
  open.emplace_back(orEmpty(name));
  startTagOpen = true;
  return 0;
}

int TextStream::closeTag() {
  if (open.empty()) return -1;
  if (startTagOpen) {
    out << "/>\n";
    startTagOpen = false;
  } else {
    // The element being closed is still on the stack, hence the minus one: with two open, the
    // inner end tag gets two blanks, level with its start tag.
    indent(open.size() - 1);
    out << "</" << open.back() << ">\n";
  }
  open.pop_back();
  return 0;
}

void TextStream::attribute(const char* name, const std::string& value) {
  if (startTagOpen) {
    out << ' ' << orEmpty(name) << "=\"" << value << '"';
    return;
  }
  indent(open.size());
  out << orEmpty(name) << "=\"" << value << "\"\n";
}

int TextStream::addAttribute(const char* name, const char* value) {
  // A null must become "" here, because attribute takes a std::string, which cannot be built from
  // a null pointer.
  attribute(name, orEmpty(value));
  return 0;
}

int TextStream::addAttribute(const char* name, int value) {
  attribute(name, formatInt(value));
  return 0;
}

int TextStream::addAttribute(const char* name, double value) {
  attribute(name, numbers.format(value));
  return 0;
}

OutputStream& TextStream::write(const char* bytes, int count) {
  finishStartTag();
  // A null pointer or a count of zero or less writes no bytes, yet the pending start tag has
  // already been finished.
  if (bytes && count > 0) out.write(bytes, count);
  return *this;
}

OutputStream& TextStream::write(double value) {
  finishStartTag();
  out << numbers.format(value);
  return *this;
}

OutputStream& TextStream::write(int value) {
  finishStartTag();
  out << formatInt(value);
  return *this;
}

OutputStream& TextStream::write(const void* address) {
  finishStartTag();
  out << formatPointer(address);
  return *this;
}

OutputStream& TextStream::write(const char* text) {
  finishStartTag();
  if (text) out << text;
  return *this;
}

int TextStream::flush() {
  out.flush();
  return 0;
}

}  // namespace zdx
