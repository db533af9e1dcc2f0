// A host output stream that turns the plug-in's tag calls into well-formed, escaped XML.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/Format.h"

namespace zdx::session {

// Writes into a buffer that its owner takes out (take) and puts where it wants, so that a caller
// can build a document piece by piece and decide later whether and where it goes.
//
// Elements go one per line, indented by two blanks per enclosing element:
//   openTag("SectionOutput"), addAttribute("secTag", 7), valueTag("ResponseType", "Unknown"),
//   closeTag()
// gives
//   <SectionOutput secTag="7">
//     <ResponseType>Unknown</ResponseType>
//   </SectionOutput>
// An element whose only content is text keeps it on its own line (`<Row step="1">1 2</Row>`); an
// element with no content is written `<name .../>`.
//
// Whatever a plug-in passes, the output stays well-formed XML 1.0 in UTF-8:
// - element and attribute names keep ASCII letters, digits, "_", "-" and "."; any other character
//   becomes "_", and a name that does not begin with a letter or "_" gets a leading "_" (an empty
//   or null name is "_");
// - texts and attribute values have &, <, > and " escaped; tab, line feed and carriage return in
//   attribute values, and carriage return in texts, are written as character references so that a
//   parser reads them back unchanged; other control characters, bytes that are not UTF-8 and the
//   non-characters U+FFFE and U+FFFF become U+FFFD;
// - an attribute is accepted only while its element's start tag is still open; a second value for
//   the same name replaces the first. Later attributes are refused (-1) and written nowhere;
// - text written while no element is open has no place in a document and is dropped.
// Numbers: doubles in their shortest round-trip form until setPrecision or setFloatFormat is
// called, ints in decimal, pointers as "0x" and hexadecimal.
class XmlStream : public OutputStream {
 public:
  int setPrecision(int digits) override;
  int setFloatFormat(FloatFormat format) override;

  int valueTag(const char* name, const char* value) override;
  int openTag(const char* name) override;
  // -1 when no element is open.
  int closeTag() override;
  int addAttribute(const char* name, const char* value) override;
  int addAttribute(const char* name, int value) override;
  int addAttribute(const char* name, double value) override;

  OutputStream& write(const char* bytes, int count) override;
  OutputStream& write(double value) override;
  OutputStream& write(int value) override;
  OutputStream& write(const void* address) override;
  OutputStream& write(const char* text) override;

  // Finishes a start tag still waiting for attributes; the buffer then holds complete markup.
  int flush() override;

  // Elements opened and not closed yet.
  int depth() const { return static_cast<int>(open.size()); }
  // Closes elements until only `keep` remain open.
  void closeDownTo(int keep);
  // The output so far, leaving the buffer empty. Finishes a pending start tag first.
  std::string take();

  // The name as it is written: see the class comment.
  static std::string elementName(const char* name);
  // `text` escaped for character data, or for an attribute value in double quotes.
  static std::string escapeText(const char* text, std::size_t length, bool forAttribute);

 private:
  struct Element {
    std::string name;
    bool hasChildElements = false;
  };

  void startLine();
  void finishStartTag();
  void writeAttributes();
  int attribute(const char* name, std::string value);
  void text(const char* bytes, std::size_t length);

  std::string buffer;
  bool atLineStart = true;
  std::vector<Element> open;
  // The start tag of the innermost element while it still takes attributes.
  bool startTagOpen = false;
  std::vector<std::pair<std::string, std::string>> attributes;
  NumberFormat numbers;
};

}  // namespace zdx::session
