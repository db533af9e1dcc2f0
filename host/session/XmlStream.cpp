/*
 * Builds indented XML in a string buffer from calls for tags, attributes and text. openTag leaves
 * its start tag unfinished so that attributes can be gathered; a child, text, flush or take then
 * completes it, while an immediate closeTag turns it into an empty element. The stack of open
 * elements supplies the indentation and the names of the end tags, and atLineStart says whether a
 * line break is still needed. Names go through elementName, and text through escapeText, before
 * they reach the buffer.
 */
#include "host/session/XmlStream.h"

#include <cstring>

namespace zdx::session {
namespace {

constexpr const char* replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The ranges are spelled out because isalpha depends on the locale and must not be given a
// negative char. Bytes of multi-byte UTF-8 characters fail these tests whether char is signed or
// not.
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameCharacter(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of the well-formed UTF-8 sequence at text[i] (2 to 4), or 0 if there is none there.
// Overlong forms, surrogates and code points above U+10FFFF are not well-formed.
std::size_t sequenceLength(const unsigned char* text, std::size_t length, std::size_t i) {
  const unsigned char lead = text[i];
  std::size_t need = 0;
  // Only the second byte ever needs a narrower range than 80 to BF. After E0 it starts at A0, as
  // lower values would be overlong; after ED it ends at 9F, as ED A0 80 would be the surrogate
  // U+D800. F0 90 80 80 is U+10000, the first code point that needs four bytes, and F4 8F BF BF is
  // U+10FFFF, the last one there is.
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fall through to the refusal with the stray
  // continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed. The subtraction cannot wrap,
  // because i is below length.
  if (length - i < need) return 0;
  if (text[i + 1] < secondLow || text[i + 1] > secondHigh) return 0;
  for (std::size_t k = 2; k < need; ++k) {
    if (!isContinuation(text[i + k])) return 0;
  }
  return need;
}

}  // namespace

// Works byte by byte: "2nd item" becomes "2nd_item" and then "_2nd_item", and a two-byte letter
// becomes two underscores. Different names can therefore end up the same.
std::string XmlStream::elementName(const char* name) {
  std::string result = name ? name : "";
  for (char& c : result) {
    if (!isNameCharacter(c)) c = '_';
  }
  if (result.empty() || !isNameStart(result.front())) result.insert(result.begin(), '_');
  return result;
}

std::string XmlStream::escapeText(const char* text, std::size_t length, bool forAttribute) {
  std::string out;
  if (text == nullptr) return out;
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += forAttribute ? "&quot;" : "\"";
          break;
        // A parser turns a raw carriage return into a line feed, and raw tabs and line feeds in
        // attribute values into blanks: references keep them as they were.
        case '\r':
          out += "&#13;";
          break;
        case '\t':
          out += forAttribute ? "&#9;" : "\t";
          break;
        case '\n':
          out += forAttribute ? "&#10;" : "\n";
          break;
        default:
          if (c < 0x20) {
            out += replacementCharacter;  // not allowed in XML 1.0, not even as a reference
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = sequenceLength(bytes, length, i);
    // EF BF BE and EF BF BF are well-formed UTF-8 for U+FFFE and U+FFFF, so sequenceLength accepts
    // them and they have to be caught here.
    const bool nonCharacter = n == 3 && bytes[i] == 0xEF && bytes[i + 1] == 0xBF &&
                              (bytes[i + 2] == 0xBE || bytes[i + 2] == 0xBF);
    if (n == 0 || nonCharacter) {
      out += replacementCharacter;
      // After a malformed byte reading resumes at the very next one, so C3 41 gives one
      // replacement character and then "A". A non-character is skipped whole and gives one
      // replacement for its three bytes.
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(text + i, n);
    i += n;
  }
  return out;
}

int XmlStream::setPrecision(int digits) { return numbers.setPrecision(digits); }

int XmlStream::setFloatFormat(FloatFormat format) { return numbers.setFloatFormat(format); }

// The indentation follows the current stack, so openTag calls this before it pushes its element
// and closeTag after it has popped it. That puts both tags of an element in the same column.
void XmlStream::startLine() {
  if (!atLineStart) buffer += '\n';
  buffer.append(2 * open.size(), ' ');
  atLineStart = false;
}

// Names and values were made fit for output when they were stored, so they are written as they
// are. The list is cleared so that the next element starts without attributes.
void XmlStream::writeAttributes() {
  for (const auto& [name, value] : attributes) {
    buffer += ' ';
    buffer += name;
    buffer += "=\"";
    buffer += value;
    buffer += '"';
  }
  attributes.clear();
}

void XmlStream::finishStartTag() {
  if (!startTagOpen) return;
  writeAttributes();
  buffer += '>';
  startTagOpen = false;
}

// The element is written whole and never enters the stack, so it takes no attributes and needs no
// closeTag. A null value gives an empty element with both tags.
int XmlStream::valueTag(const char* name, const char* value) {
  finishStartTag();
  if (!open.empty()) open.back().hasChildElements = true;
  const std::string element = elementName(name);
  startLine();
  buffer += '<';
  buffer += element;
  buffer += '>';
  buffer += escapeText(value, value ? std::strlen(value) : 0, false);
  buffer += "</";
  buffer += element;
  buffer += '>';
  return 0;
}

int XmlStream::openTag(const char* name) {
  // The parent's start tag must be finished first, or the child would be written inside it.
  finishStartTag();
  if (!open.empty()) open.back().hasChildElements = true;
  Element element;
  element.name = elementName(name);
  startLine();
  buffer += '<';
  buffer += element.name;
  open.push_back(std::move(element));
  startTagOpen = true;
  return 0;
}

int XmlStream::closeTag() {
  if (open.empty()) return -1;
  const Element element = std::move(open.back());
  if (startTagOpen) {
    // Attributes first; the pending start tag becomes an empty-element tag.
    startTagOpen = false;
    writeAttributes();
    buffer += "/>";
    open.pop_back();
    return 0;
  }
  open.pop_back();
  // Only an element with child elements gets its end tag on a new line. After plain text the end
  // tag follows directly, since a line break and blanks would become part of the content.
  if (element.hasChildElements) startLine();
  buffer += "</";
  buffer += element.name;
  buffer += '>';
  return 0;
}

// The second test matters for a negative keep: with nothing left to close, depth stays 0 and the
// loop would not end.
void XmlStream::closeDownTo(int keep) {
  while (depth() > keep && depth() > 0) closeTag();
}

// The value must already be escaped. Names are compared as they will be written, so "a b" and
// "a_b" are one attribute; a repeated name would make the XML ill-formed. A replaced value keeps
// its first position.
int XmlStream::attribute(const char* name, std::string value) {
  if (!startTagOpen) return -1;
  std::string key = elementName(name);
  for (auto& entry : attributes) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return 0;
    }
  }
  attributes.emplace_back(std::move(key), std::move(value));
  return 0;
}

int XmlStream::addAttribute(const char* name, const char* value) {
  return attribute(name, escapeText(value, value ? std::strlen(value) : 0, true));
}

int XmlStream::addAttribute(const char* name, int value) { return attribute(name, formatInt(value)); }

int XmlStream::addAttribute(const char* name, double value) {
  const std::string formatted = numbers.format(value);
  return attribute(name, escapeText(formatted.data(), formatted.size(), true));
}

// Each call is escaped on its own, so a multi-byte character has to arrive within one call; split
// over two, it comes out as replacement characters.
void XmlStream::text(const char* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return;
  if (open.empty()) return;  // character data outside every element would end the document
  finishStartTag();
  const std::string escaped = escapeText(bytes, length, false);
  if (escaped.empty()) return;
  buffer += escaped;
  // Text that ends in a line feed has already begun the next line, so startLine adds no second
  // break.
  atLineStart = escaped.back() == '\n';
}

OutputStream& XmlStream::write(const char* bytes, int count) {
  if (count > 0) text(bytes, static_cast<std::size_t>(count));
  return *this;
}

OutputStream& XmlStream::write(double value) {
  const std::string formatted = numbers.format(value);
  text(formatted.data(), formatted.size());
  return *this;
}

OutputStream& XmlStream::write(int value) {
  const std::string formatted = formatInt(value);
  text(formatted.data(), formatted.size());
  return *this;
}

OutputStream& XmlStream::write(const void* address) {
  const std::string formatted = formatPointer(address);
  text(formatted.data(), formatted.size());
  return *this;
}

OutputStream& XmlStream::write(const char* text) {
  // The parameter hides the member function of the same name, hence the explicit this.
  if (text != nullptr) this->text(text, std::strlen(text));
  return *this;
}

int XmlStream::flush() {
  finishStartTag();
  return 0;
}

// Open elements and the line state are kept, so writing can go on afterwards, and the pieces
// joined in order give the same text as one uninterrupted buffer.
std::string XmlStream::take() {
  finishStartTag();
  std::string out;
  out.swap(buffer);
  return out;
}

}  // namespace zdx::session
