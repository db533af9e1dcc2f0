// A host output stream onto a standard character stream: what the host's console and files use.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/Format.h"

namespace zdx {

// Numbers: doubles in their shortest round-trip form until setPrecision or setFloatFormat is
// called (see NumberFormat), ints in decimal, pointers as "0x" and lowercase hex. Texts and bytes
// are written as they are; a null text writes nothing.
//
// Tagged elements are written as indented XML-like lines, two blanks per enclosing element:
//   openTag("SectionOutput"), addAttribute("secTag", 7), valueTag("ResponseType", "Unknown"),
//   closeTag()
// gives
//   <SectionOutput secTag="7">
//     <ResponseType>Unknown</ResponseType>
//   </SectionOutput>
// An element's start tag stays open for attributes until anything else is written; an element
// closed while its start tag is still open is written as `<name .../>`. An attribute arriving
// after its element's start tag was finished goes on a line of its own (`name="value"`). Nothing
// is escaped. closeTag with no open element writes nothing and returns -1; the other tag
// operations return 0. setPrecision and setFloatFormat return -1 for values they refuse.
//
// The std::ostream must outlive the TextStream; the TextStream never closes it.
class TextStream : public OutputStream {
 public:
  explicit TextStream(std::ostream& target) : out(target) {}

  int setPrecision(int digits) override;
  int setFloatFormat(FloatFormat format) override;

  int valueTag(const char* name, const char* value) override;
  int openTag(const char* name) override;
  int closeTag() override;
  int addAttribute(const char* name, const char* value) override;
  int addAttribute(const char* name, int value) override;
  int addAttribute(const char* name, double value) override;

  OutputStream& write(const char* bytes, int count) override;
  OutputStream& write(double value) override;
  OutputStream& write(int value) override;
  OutputStream& write(const void* address) override;
  OutputStream& write(const char* text) override;

  // Flushes the std::ostream; 0.
  int flush() override;

  // Number of elements opened and not yet closed.
  int openElements() const { return static_cast<int>(open.size()); }

 private:
  void finishStartTag();
  void indent(std::size_t depth);
  void attribute(const char* name, const std::string& value);

  std::ostream& out;
  NumberFormat numbers;
  std::vector<std::string> open;  // names of the open elements, innermost last
  bool startTagOpen = false;
};

}  // namespace zdx
