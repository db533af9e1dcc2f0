// Number formatting shared by the host's output streams.
#pragma once

#include <string>

#include "boundary/services/HostServices.h"

namespace zdx {

// The shortest text that reads back to the same bits: "0.1", "36", "1e+22", "5e-324". A negative
// zero is "-0"; NaN is "nan" or "-nan" by its sign bit; infinities are "inf" and "-inf".
std::string formatDouble(double value);
// The same text written at `at`, which has room for maxDoubleText characters (the longest is
// "-2.2250738585072014e-308"); the end of what was written. For output built in one buffer.
inline constexpr int maxDoubleText = 24;
char* writeDouble(char* at, double value);
// Decimal, at `at` with room for 11 characters; the end of what was written.
char* writeInt(char* at, int value);
// printf-style general, fixed or scientific notation with `precision` digits (general treats 0 as
// 1). Non-finite values and their signs read as in the shortest form.
std::string formatDouble(double value, OutputStream::FloatFormat format, int precision);
// Decimal, with a leading "-" when negative.
std::string formatInt(int value);
// "0x" and lowercase hexadecimal digits, without leading zeros; null is "0x0".
std::string formatPointer(const void* address);
// `text` in double quotes, for naming a bad value inside a message of either front end.
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The number formatting state of one stream: the shortest form until setPrecision or
// setFloatFormat is called, then the chosen notation with the chosen precision (6 until set).
class NumberFormat {
 public:
  // Largest precision accepted: enough digits for any double written out exactly in fixed notation.
  static constexpr int maxPrecision = 1074;

  // 0, or -1 (nothing changed) for a precision below 0 or above maxPrecision.
  int setPrecision(int digits);
  // 0, or -1 (nothing changed) for a value outside the enumeration.
  int setFloatFormat(OutputStream::FloatFormat format);

  std::string format(double value) const;

 private:
  bool chosen = false;
  OutputStream::FloatFormat notation = OutputStream::FloatFormat::general;
  int precision = 6;
};

}  // namespace zdx
