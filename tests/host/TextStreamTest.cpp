/*
 * Checks a stream that writes plain values and nested tagged elements as text into a standard
 * output stream. Values pass through the stream's number format, and writes can be chained because
 * they return the stream. A start tag stays open after openTag so that attributes can join it; the
 * next content or closeTag decides how it ends.
 */
#include "host/TextStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

namespace {

TEST(TextStream, WritesNumbersInTheSharedFormats) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  stream.write("E1 = ")
      .write(30.0)
      .write(" n = ")
      .write(-7)
      .write(" at ")
      .write(reinterpret_cast<const void*>(std::uintptr_t{0xBEEF}))
      .write(" ")
      .write(-0.0)
      .write(" ")
      .write(-std::numeric_limits<double>::quiet_NaN())
      .write("\n");
  EXPECT_EQ(out.str(), "E1 = 30 n = -7 at 0xbeef -0 -nan\n");
}

TEST(TextStream, EachWriteReturnsTheStreamItself) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  EXPECT_EQ(&stream.write("a"), &stream);
  EXPECT_EQ(&stream.write(1), &stream);
  EXPECT_EQ(&stream.write(1.5), &stream);
  EXPECT_EQ(&stream.write(static_cast<const void*>(nullptr)), &stream);
  EXPECT_EQ(&stream.write("ab", 2), &stream);
  // The pieces in order are a, 1, 1.5, 0x0 and ab, with nothing put between them.
  EXPECT_EQ(out.str(), "a11.50x0ab");
}

// With a length given, zero bytes are written like others; a length of 0 or -1 writes nothing.
TEST(TextStream, BytesAreWrittenAsTheyAreAndNullTextWritesNothing) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  stream.write("a\0b", 3).write(static_cast<const char*>(nullptr)).write("c", 0).write("c", -1);
  EXPECT_EQ(out.str(), std::string("a\0b", 3));
}

TEST(TextStream, PrecisionAndNotation) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  EXPECT_EQ(stream.setPrecision(3), 0);
  stream.write(1.0 / 3.0).write(" ");
  // The precision of 3 stays in force when the notation changes, so 1234.56 gives 1.235e+03.
  EXPECT_EQ(stream.setFloatFormat(OutputStream::FloatFormat::scientific), 0);
  stream.write(1234.56);
  EXPECT_EQ(stream.setPrecision(-2), -1);
  EXPECT_EQ(out.str(), "0.333 1.235e+03");
}

TEST(TextStream, TaggedElementsAsIndentedLines) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  stream.openTag("SectionOutput");
  stream.addAttribute("secType", "ElasticMembranePlate");
  stream.addAttribute("secTag", 7);
  stream.addAttribute("scale", 0.5);
  stream.valueTag("ResponseType", "Unknown");
  stream.openTag("Inner");
  stream.valueTag("ResponseType", "eps");
  // Only the two openTag calls count, since valueTag closes its own element. Each open level
  // indents by two spaces.
  EXPECT_EQ(stream.openElements(), 2);
  EXPECT_EQ(stream.closeTag(), 0);
  EXPECT_EQ(stream.closeTag(), 0);
  EXPECT_EQ(stream.openElements(), 0);
  EXPECT_EQ(out.str(),
            "<SectionOutput secType=\"ElasticMembranePlate\" secTag=\"7\" scale=\"0.5\">\n"
            "  <ResponseType>Unknown</ResponseType>\n"
            "  <Inner>\n"
            "    <ResponseType>eps</ResponseType>\n"
            "  </Inner>\n"
            "</SectionOutput>\n");
}

TEST(TextStream, ElementClosedBeforeItsStartTagEndsIsEmpty) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  stream.openTag("SectionOutput");
  stream.addAttribute("secTag", 3);
  stream.closeTag();
  EXPECT_EQ(out.str(), "<SectionOutput secTag=\"3\"/>\n");
}

TEST(TextStream, WritesFinishAnOpenStartTagAndLateAttributesGetTheirOwnLine) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  stream.openTag("Values");
  // This write first ends the start tag and its line; the text itself is not indented.
  stream.write(1.5).write(" \n");
  // The start tag is already finished, so the attribute goes on a line of its own, indented as
  // content.
  stream.addAttribute("late", "yes");
  stream.closeTag();
  EXPECT_EQ(out.str(),
            "<Values>\n"
            "1.5 \n"
            "  late=\"yes\"\n"
            "</Values>\n");
}

TEST(TextStream, CloseTagWithNothingOpenWritesNothing) {
  std::ostringstream out;
  zdx::TextStream stream(out);
  EXPECT_EQ(stream.closeTag(), -1);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
