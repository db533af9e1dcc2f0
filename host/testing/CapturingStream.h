// A host output stream that records every call made on it, for tests that check what a plug-in
// writes, piece by piece.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "host/Format.h"

namespace zdx {

// One call on the stream. `op` is the operation's name ("write", "valueTag", "openTag", "closeTag",
// "addAttribute", "setPrecision", "setFloatFormat", "flush"); `args` its arguments as text:
//   write            {"text", s} {"bytes", s} {"int", "7"} {"double", formatted} {"pointer", "0x..."}
//   addAttribute     {"text", name, value} {"int", name, "7"} {"double", name, formatted}
//   valueTag         {name, value}
//   openTag          {name}
//   setPrecision     {"17"}
//   setFloatFormat   {"general"} {"fixed"} {"scientific"} (or the number of an unknown value)
//   closeTag, flush  {}
// Numbers are formatted as TextStream formats them, with the stream's current number format.
// A null text is recorded as the empty text.
struct StreamCall {
  std::string op;
  std::vector<std::string> args;

  bool operator==(const StreamCall&) const = default;
};

// op(arg, arg, ...), with the arguments quoted and escaped, for readable test failures.
std::ostream& operator<<(std::ostream& out, const StreamCall& call);

class CapturingStream : public OutputStream {
 public:
  int setPrecision(int digits) override;
  int setFloatFormat(FloatFormat format) override;

  int valueTag(const char* name, const char* value) override;
  int openTag(const char* name) override;
  int closeTag() override;
  int addAttribute(const char* name, const char* value) override;
  int addAttribute(const char* name, int value) override;
  int addAttribute(const char* name, double value) override;

  // Each write returns *this.
  OutputStream& write(const char* bytes, int count) override;
  OutputStream& write(double value) override;
  OutputStream& write(int value) override;
  OutputStream& write(const void* address) override;
  OutputStream& write(const char* text) override;

  int flush() override;

  // Every call so far, in order.
  const std::vector<StreamCall>& calls() const { return recorded; }
  // Everything written by the write operations, concatenated, numbers as recorded.
  std::string written() const;
  // Forgets every recorded call; the number format is kept.
  void clear() { recorded.clear(); }

 private:
  void record(std::string op, std::vector<std::string> args);

  std::vector<StreamCall> recorded;
  NumberFormat numbers;
};

}  // namespace zdx
