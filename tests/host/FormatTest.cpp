/*
 * Pins the exact text that numbers are turned into. The free functions formatDouble, formatInt and
 * formatPointer convert one value and keep no state. NumberFormat remembers a notation and a
 * precision and applies them to later format calls; until one of them is set it gives the shortest
 * form.
 */
#include "host/Format.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

using Format = OutputStream::FloatFormat;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The shortest form uses just enough digits to read back as the same double: 0.1 needs one, but
// 0.1 + 0.2 is a different double from 0.3 and needs seventeen.
TEST(FormatDouble, ShortestFormOfEachKindOfValue) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {36.0, "36"},
      {-3.0, "-3"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.8333333333333334, "0.8333333333333334"},
      {100.0, "100"},
      {1e22, "1e+22"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "-nan"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(zdx::formatDouble(row.value), row.text);
  }
}

TEST(FormatDouble, ShortestFormReadsBackToTheSameBits) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 bits(20240611);
  for (int i = 0; i < 2000; ++i) {
    const double value = std::bit_cast<double>(bits());
    // Random bits can form an infinity or a NaN, and a NaN's payload would not survive the text.
    if (!std::isfinite(value)) continue;
    const std::string text = zdx::formatDouble(value);
    SCOPED_TRACE(text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value));
  }
}

// Precision counts significant digits in general notation but digits after the point in fixed and
// scientific. General with 0 still gives one digit, so 3.7 becomes 4; 0.5 in fixed with 0 is a tie
// and goes to the even 0.
TEST(FormatDouble, ChosenNotationAndPrecision) {
  const struct {
    double value;
    Format format;
    int precision;
    const char* text;
  } rows[] = {
      {3.14159, Format::general, 3, "3.14"},
      {3.7, Format::general, 0, "4"},
      {1234567.0, Format::general, 3, "1.23e+06"},
      {2.5, Format::fixed, 2, "2.50"},
      {-0.0, Format::fixed, 2, "-0.00"},
      {1234.56, Format::scientific, 3, "1.235e+03"},
      {0.5, Format::fixed, 0, "0"},
      {-inf, Format::fixed, 4, "-inf"},
      {-nan, Format::scientific, 4, "-nan"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(zdx::formatDouble(row.value, row.format, row.precision), row.text);
  }
}

TEST(FormatDouble, LargestPrecisionFitsTheLargestValue) {
  const std::string text = zdx::formatDouble(std::numeric_limits<double>::max(), Format::fixed,
                                             zdx::NumberFormat::maxPrecision);
  // The largest double has 309 digits before the point; the point and the decimals follow.
  EXPECT_EQ(text.size(), 309u + 1u + static_cast<std::size_t>(zdx::NumberFormat::maxPrecision));
  EXPECT_EQ(text.substr(0, 5), "17976");
}

TEST(FormatInt, Decimal) {
  EXPECT_EQ(zdx::formatInt(0), "0");
  EXPECT_EQ(zdx::formatInt(-7), "-7");
  EXPECT_EQ(zdx::formatInt(INT_MAX), "2147483647");
  EXPECT_EQ(zdx::formatInt(INT_MIN), "-2147483648");
}

TEST(FormatPointer, LowercaseHexWithPrefix) {
  EXPECT_EQ(zdx::formatPointer(nullptr), "0x0");
  EXPECT_EQ(zdx::formatPointer(reinterpret_cast<const void*>(std::uintptr_t{0xABCDEF})), "0xabcdef");
  // Sixteen digits are expected, which holds where a pointer has 64 bits.
  EXPECT_EQ(zdx::formatPointer(reinterpret_cast<const void*>(~std::uintptr_t{0})), "0xffffffffffffffff");
}

TEST(NumberFormat, ShortestUntilChosen) {
  zdx::NumberFormat numbers;
  EXPECT_EQ(numbers.format(0.1), "0.1");
  ASSERT_EQ(numbers.setFloatFormat(Format::fixed), 0);
  EXPECT_EQ(numbers.format(0.1), "0.100000");  // precision 6 until set
  ASSERT_EQ(numbers.setPrecision(2), 0);
  EXPECT_EQ(numbers.format(0.1), "0.10");
}

// Four significant digits turn 123456 into 1.235e+05, since its exponent of 5 is not below the
// precision.
TEST(NumberFormat, PrecisionAloneMeansGeneralNotation) {
  zdx::NumberFormat numbers;
  ASSERT_EQ(numbers.setPrecision(4), 0);
  EXPECT_EQ(numbers.format(1.0 / 3.0), "0.3333");
  EXPECT_EQ(numbers.format(123456.0), "1.235e+05");
}

TEST(NumberFormat, RefusedSettingsChangeNothing) {
  zdx::NumberFormat numbers;
  EXPECT_EQ(numbers.setPrecision(-1), -1);
  EXPECT_EQ(numbers.setPrecision(zdx::NumberFormat::maxPrecision + 1), -1);
  EXPECT_EQ(numbers.setFloatFormat(static_cast<Format>(7)), -1);
  // Still the shortest form, so none of the refused calls counted as a choice.
  EXPECT_EQ(numbers.format(0.1), "0.1");
}

}  // namespace
