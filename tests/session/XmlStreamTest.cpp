/*
 * Drives an XmlStream through short sequences of calls and compares the exact text it hands over.
 * The stream keeps a stack of open elements: openTag pushes one, addAttribute works only until
 * that element gets content, and write, valueTag or a nested openTag supply the content. closeTag
 * pops an element, and take returns the text gathered since the previous take. Two static helpers,
 * escapeText and elementName, are also checked directly against tables. Misuse gives -1 or is
 * ignored, and the output stays well formed.
 */
#include "host/session/XmlStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace zdx::session {
namespace {

TEST(XmlStream, WritesTheSectionHeaderAsIndentedElements) {
  XmlStream xml;
  xml.openTag("SectionOutput");
  xml.addAttribute("secType", "ElasticMembranePlate");
  xml.addAttribute("secTag", 7);
  xml.valueTag("ResponseType", "Unknown");
  xml.valueTag("ResponseType", "Unknown");
  EXPECT_EQ(xml.closeTag(), 0);
  // The closing tag ends the text without a line feed, because line feeds come before a nested
  // element or closing tag, not after it.
  EXPECT_EQ(xml.take(),
            "<SectionOutput secType=\"ElasticMembranePlate\" secTag=\"7\">\n"
            "  <ResponseType>Unknown</ResponseType>\n"
            "  <ResponseType>Unknown</ResponseType>\n"
            "</SectionOutput>");
}

TEST(XmlStream, AnElementWithoutContentIsAnEmptyElementTag) {
  XmlStream xml;
  xml.openTag("Root");
  xml.openTag("SectionOutput");
  xml.addAttribute("secTag", -3);
  xml.closeTag();
  xml.closeTag();
  EXPECT_EQ(xml.take(), "<Root>\n  <SectionOutput secTag=\"-3\"/>\n</Root>");
}

TEST(XmlStream, TextStaysOnTheLineOfItsElement) {
  XmlStream xml;
  xml.openTag("Row");
  xml.addAttribute("step", 1);
  // Doubles print in shortest form, so 36.0 loses its decimal point, while the sign of negative
  // zero survives as "-0".
  xml.write(36.0).write(" ").write(-0.0).write(" ").write(0.1);
  xml.closeTag();
  EXPECT_EQ(xml.take(), "<Row step=\"1\">36 -0 0.1</Row>");
}

TEST(XmlStream, EscapesMarkupInTextsAndAttributeValues) {
  XmlStream xml;
  xml.openTag("A");
  xml.addAttribute("value", "<&>\"'");
  xml.valueTag("B", "<&>\"'");
  xml.write("x < y & z");
  xml.closeTag();
  // The apostrophe stays as it is in both places, since attribute values are delimited by double
  // quotes. The text after B follows it directly, yet A's closing tag gets its own line because A
  // has a child element.
  EXPECT_EQ(xml.take(),
            "<A value=\"&lt;&amp;&gt;&quot;'\">\n"
            "  <B>&lt;&amp;&gt;\"'</B>x &lt; y &amp; z\n"
            "</A>");
}

TEST(XmlStream, KeepsWhitespaceAndReplacesWhatXmlCannotHold) {
  struct Row {
    const char* name;
    std::string input;
    std::string text;       // as character data
    std::string attribute;  // as an attribute value
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Malformed UTF-8 is replaced byte by byte: the three bytes of the surrogate give three
  // replacements. U+FFFE is well-formed UTF-8 but not allowed in XML, so its three bytes give only
  // one. Tab and line feed are escaped only in attributes, where a parser would otherwise
  // normalise them to spaces.
  const Row rows[] = {
      {"plain", "abc", "abc", "abc"},
      {"tab and line feed", "a\tb\nc", "a\tb\nc", "a&#9;b&#10;c"},
      {"carriage return", "a\rb", "a&#13;b", "a&#13;b"},
      {"control character",
       std::string("a\x01"
                   "b"),
       "a" + fffd + "b", "a" + fffd + "b"},
      {"escape character", "\x1b[0m", fffd + "[0m", fffd + "[0m"},
      {"two-byte UTF-8", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", "a" + fffd + "z", "a" + fffd + "z"},
      {"overlong slash", "\xC0\xAF", fffd + fffd, fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd, fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd},
      {"cut sequence at the end", "a\xE2\x82", "a" + fffd + fffd, "a" + fffd + fffd},
      {"non-character U+FFFE", "\xEF\xBF\xBE", fffd, fffd},
      {"non-character U+FFFF", "\xEF\xBF\xBF", fffd, fffd},
      {"last character below U+FFFE", "\xEF\xBF\xBD", fffd, fffd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(XmlStream::escapeText(row.input.data(), row.input.size(), false), row.text);
    EXPECT_EQ(XmlStream::escapeText(row.input.data(), row.input.size(), true), row.attribute);
  }
}

TEST(XmlStream, AZeroByteInRawBytesIsReplaced) {
  XmlStream xml;
  xml.openTag("A");
  // The explicit length carries the zero byte in; a length taken from the terminator would stop
  // after "a".
  xml.write("a\0b", 3);
  xml.closeTag();
  EXPECT_EQ(xml.take(),
            "<A>a\xEF\xBF\xBD"
            "b</A>");
}

TEST(XmlStream, NamesAreMadeValid) {
  struct Row {
    const char* input;
    const char* name;
  };
  // A character that is valid later but not first gets an underscore in front, so "9lives" keeps
  // its 9. Other characters are replaced per byte, which is why the two-byte letter becomes two
  // underscores.
  const Row rows[] = {
      {"SectionOutput", "SectionOutput"},
      {"a-b.c_d9", "a-b.c_d9"},
      {"two words", "two_words"},
      {"9lives", "_9lives"},
      {"-x", "_-x"},
      {"", "_"},
      {nullptr, "_"},
      {"a<b>", "a_b_"},
      {"ns:tag", "ns_tag"},
      {"\xC3\xA9", "__"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(XmlStream::elementName(row.input), row.name);
  }
  XmlStream xml;
  xml.openTag("bad name");
  xml.addAttribute("1st", "v");
  xml.closeTag();
  EXPECT_EQ(xml.take(), "<bad_name _1st=\"v\"/>");
}

TEST(XmlStream, ASecondValueForAnAttributeReplacesTheFirst) {
  XmlStream xml;
  xml.openTag("A");
  xml.addAttribute("k", "first");
  xml.addAttribute("other", 1);
  // The replacement succeeds and keeps the attribute's original place, so k still comes before
  // other.
  EXPECT_EQ(xml.addAttribute("k", "second"), 0);
  xml.closeTag();
  EXPECT_EQ(xml.take(), "<A k=\"second\" other=\"1\"/>");
}

TEST(XmlStream, AttributesAfterTheStartTagAreRefused) {
  XmlStream xml;
  EXPECT_EQ(xml.addAttribute("k", "v"), -1);  // no element at all
  xml.openTag("A");
  // The child element completes A's start tag, so every later attribute is refused, whatever the
  // type of its value.
  xml.valueTag("B", "x");
  EXPECT_EQ(xml.addAttribute("late", "v"), -1);
  EXPECT_EQ(xml.addAttribute("late", 2), -1);
  EXPECT_EQ(xml.addAttribute("late", 2.5), -1);
  xml.closeTag();
  EXPECT_EQ(xml.take(), "<A>\n  <B>x</B>\n</A>");
}

TEST(XmlStream, CloseTagWithNothingOpenIsRefused) {
  XmlStream xml;
  EXPECT_EQ(xml.closeTag(), -1);
  xml.openTag("A");
  EXPECT_EQ(xml.closeTag(), 0);
  EXPECT_EQ(xml.closeTag(), -1);
  EXPECT_EQ(xml.take(), "<A/>");
}

TEST(XmlStream, TextOutsideEveryElementIsDropped) {
  XmlStream xml;
  xml.write("stray").write(3).write(1.5);
  xml.valueTag("A", "in");
  xml.write("after");
  EXPECT_EQ(xml.take(), "<A>in</A>");
}

TEST(XmlStream, CloseDownToLeavesTheOuterElementsOpen) {
  XmlStream xml;
  xml.openTag("Root");
  xml.openTag("Header");
  xml.openTag("Left");
  xml.openTag("Open");
  // The argument is the depth to remain, not a number of closes: from depth 4 this closes three
  // elements and leaves Root.
  xml.closeDownTo(1);
  EXPECT_EQ(xml.depth(), 1);
  xml.closeDownTo(0);
  EXPECT_EQ(xml.depth(), 0);
  xml.closeDownTo(0);
  EXPECT_EQ(xml.take(), "<Root>\n  <Header>\n    <Left>\n      <Open/>\n    </Left>\n  </Header>\n</Root>");
}

TEST(XmlStream, TakeEmptiesTheBufferAndKeepsTheDocumentGoing) {
  XmlStream xml;
  xml.openTag("Root");
  xml.addAttribute("k", "v");
  // take completes the pending start tag with ">", so Root can no longer become an empty element
  // tag. Joined together, the pieces form one document.
  EXPECT_EQ(xml.take(), "<Root k=\"v\">");
  EXPECT_EQ(xml.take(), "");
  xml.valueTag("A", "1");
  EXPECT_EQ(xml.take(), "\n  <A>1</A>");
  xml.closeTag();
  EXPECT_EQ(xml.take(), "\n</Root>");
}

TEST(XmlStream, NumbersAreShortestUntilAFormatIsChosen) {
  XmlStream xml;
  xml.openTag("A");
  xml.write(0.1).write(" ").write(std::numeric_limits<double>::infinity()).write(" ");
  xml.write(-std::numeric_limits<double>::quiet_NaN()).write(" ").write(-12).write(" ");
  // The cast selects the pointer overload, which prints null as 0x0.
  xml.write(static_cast<const void*>(nullptr));
  EXPECT_EQ(xml.setPrecision(3), 0);
  xml.write(" ").write(2.0 / 3.0);
  EXPECT_EQ(xml.setPrecision(-1), -1);
  xml.closeTag();
  EXPECT_EQ(xml.take(), "<A>0.1 inf -nan -12 0x0 0.667</A>");
}

TEST(XmlStream, NullTextsWriteNothing) {
  XmlStream xml;
  xml.openTag(nullptr);
  xml.addAttribute(nullptr, static_cast<const char*>(nullptr));
  // A null value still gives a start and an end tag, unlike an element closed without content,
  // which becomes <B/>.
  xml.valueTag("B", nullptr);
  xml.write(static_cast<const char*>(nullptr));
  xml.write(nullptr, 4);
  xml.closeTag();
  EXPECT_EQ(xml.take(), "<_ _=\"\">\n  <B></B>\n</_>");
}

}  // namespace
}  // namespace zdx::session
