/*
 * Checks a stream that records calls instead of producing output, so that other tests can compare
 * what was sent to it. A call becomes a StreamCall with its name and its arguments as text, and
 * written() joins the text of the writes alone. Doubles are formatted when they are recorded, so a
 * format must be set before the write it should affect.
 */
#include "host/testing/CapturingStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using zdx::StreamCall;

TEST(CapturingStream, RecordsEveryCallInOrderWithItsArguments) {
  zdx::CapturingStream stream;
  // Calls go through the base class, as they do from code that knows only OutputStream.
  OutputStream& out = stream;
  int value = 0;
  out.openTag("SectionOutput");
  out.addAttribute("secType", "ElasticMembranePlate");
  out.addAttribute("secTag", 7);
  out.addAttribute("scale", 0.5);
  out.valueTag("ResponseType", "Unknown");
  out.closeTag();
  out.write("text").write(7).write(-0.0).write(static_cast<const void*>(&value));
  out.write("ab\0cd", 5);
  out.setPrecision(3);
  out.setFloatFormat(OutputStream::FloatFormat::scientific);
  out.flush();

  // For the overloaded calls the first argument names the type that was chosen, so a 7 sent as int
  // differs from the text 7.
  const std::vector<StreamCall> expected = {
      {"openTag", {"SectionOutput"}},
      {"addAttribute", {"text", "secType", "ElasticMembranePlate"}},
      {"addAttribute", {"int", "secTag", "7"}},
      {"addAttribute", {"double", "scale", "0.5"}},
      {"valueTag", {"ResponseType", "Unknown"}},
      {"closeTag", {}},
      {"write", {"text", "text"}},
      {"write", {"int", "7"}},
      {"write", {"double", "-0"}},
      {"write", {"pointer", zdx::formatPointer(&value)}},
      {"write", {"bytes", std::string("ab\0cd", 5)}},
      {"setPrecision", {"3"}},
      {"setFloatFormat", {"scientific"}},
      {"flush", {}},
  };
  EXPECT_EQ(stream.calls(), expected);
}

TEST(CapturingStream, EachWriteReturnsTheStreamItself) {
  zdx::CapturingStream stream;
  int value = 0;
  EXPECT_EQ(&stream.write("a"), &stream);
  EXPECT_EQ(&stream.write(1), &stream);
  EXPECT_EQ(&stream.write(1.0), &stream);
  EXPECT_EQ(&stream.write(static_cast<const void*>(&value)), &stream);
  EXPECT_EQ(&stream.write("a", 1), &stream);
}

TEST(CapturingStream, WrittenConcatenatesOnlyTheWrites) {
  zdx::CapturingStream stream;
  stream.write("points to: ").write(3).write("\n");
  stream.openTag("ignored");
  // Null text and a length of zero add nothing to the joined text.
  stream.write(0.25).write(" ").write(static_cast<const char*>(nullptr)).write("x", 0);
  EXPECT_EQ(stream.written(), "points to: 3\n0.25 ");
}

TEST(CapturingStream, DoublesFollowTheChosenNumberFormat) {
  zdx::CapturingStream stream;
  EXPECT_EQ(stream.setPrecision(2), 0);
  EXPECT_EQ(stream.setFloatFormat(OutputStream::FloatFormat::fixed), 0);
  stream.write(1.0 / 3.0);
  EXPECT_EQ(stream.calls().back(), (StreamCall{"write", {"double", "0.33"}}));
  EXPECT_EQ(stream.setPrecision(-1), -1);
  // A refused call is recorded too, with the argument it was given.
  EXPECT_EQ(stream.calls().back(), (StreamCall{"setPrecision", {"-1"}}));
}

TEST(CapturingStream, ClearForgetsTheCallsButKeepsTheFormat) {
  zdx::CapturingStream stream;
  stream.setPrecision(3);
  stream.write(1.0 / 3.0);
  stream.clear();
  EXPECT_TRUE(stream.calls().empty());
  EXPECT_EQ(stream.written(), "");
  // A third still comes out with three digits, so the precision set before clear() is in force.
  stream.write(1.0 / 3.0);
  EXPECT_EQ(stream.written(), "0.333");
}

TEST(StreamCall, PrintsReadably) {
  std::ostringstream out;
  out << StreamCall{"write", {"text", "a \"b\"\n"}} << ' ' << StreamCall{"closeTag", {}};
  // Quotes, backslashes and line ends inside arguments are escaped, which keeps a printed call on
  // one line.
  EXPECT_EQ(out.str(), "write(\"text\", \"a \\\"b\\\"\\n\") closeTag()");
}

}  // namespace
