#include "host/Format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace zdx {
namespace {

// Non-finite values are spelled here rather than left to the library, so that both forms agree on
// the sign of a NaN.
bool formatNonFinite(double value, std::string& out) {
  if (std::isnan(value)) {
    out = std::signbit(value) ? "-nan" : "nan";
    return true;
  }
  if (std::isinf(value)) {
    out = value < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

std::chars_format charsFormat(OutputStream::FloatFormat format) {
  switch (format) {
    case OutputStream::FloatFormat::fixed:
      return std::chars_format::fixed;
    case OutputStream::FloatFormat::scientific:
      return std::chars_format::scientific;
    case OutputStream::FloatFormat::general:
      break;
  }
  return std::chars_format::general;
}

}  // namespace

char* writeDouble(char* at, double value) {
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    while (*text != '\0') *at++ = *text++;
    return at;
  }
  if (value == 0.0) {
    // Zeros are frequent in section results (every bending and shear resultant of a membrane).
    if (std::signbit(value)) *at++ = '-';
    *at++ = '0';
    return at;
  }
  // Infinities are spelled "inf" and "-inf" by to_chars itself.
  return std::to_chars(at, at + maxDoubleText, value).ptr;
}

char* writeInt(char* at, int value) { return std::to_chars(at, at + 11, value).ptr; }

std::string formatDouble(double value) {
  char buffer[maxDoubleText];
  return std::string(buffer, writeDouble(buffer, value));
}

std::string formatDouble(double value, OutputStream::FloatFormat format, int precision) {
  std::string out;
  if (formatNonFinite(value, out)) return out;
  if (precision < 0) precision = 0;
  // Fixed notation of the largest double has 309 integer digits; scientific adds at most an
  // exponent of four characters and a sign.
  out.resize(static_cast<std::size_t>(precision) + 330);
  const auto result = std::to_chars(out.data(), out.data() + out.size(), value, charsFormat(format), precision);
  if (result.ec != std::errc()) return formatDouble(value);
  out.resize(static_cast<std::size_t>(result.ptr - out.data()));
  return out;
}

std::string formatInt(int value) { return std::to_string(value); }

std::string formatPointer(const void* address) {
  char buffer[2 + 2 * sizeof(std::uintptr_t)];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, reinterpret_cast<std::uintptr_t>(address), 16);
  return "0x" + std::string(buffer, result.ptr);
}

int NumberFormat::setPrecision(int digits) {
  if (digits < 0 || digits > maxPrecision) return -1;
  precision = digits;
  chosen = true;
  return 0;
}

int NumberFormat::setFloatFormat(OutputStream::FloatFormat format) {
  switch (format) {
    case OutputStream::FloatFormat::general:
    case OutputStream::FloatFormat::fixed:
    case OutputStream::FloatFormat::scientific:
      notation = format;
      chosen = true;
      return 0;
  }
  return -1;
}

std::string NumberFormat::format(double value) const {
  return chosen ? formatDouble(value, notation, precision) : formatDouble(value);
}

}  // namespace zdx
