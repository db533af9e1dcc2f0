/*
 * Checks how text written by a plug-in is divided between the error stream and a log. Scope
 * objects mark when the plug-in is being bound and when its section command runs, and each
 * finished line is routed by the scope it falls in and by whether a warning has begun. With the
 * split switched off everything reaches the error stream; with it on and no log, the log's share
 * is dropped.
 */
#include "host/session/PluginMessages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/CommandWords.h"

namespace zdx::session {
namespace {

// What a plug-in writes when it is bound, and what its first section command writes: the banner,
// then either a warning and a usage line before any word is read, or a warning after the words.
void bindAndCommand(PluginMessages& messages, CommandWords& words, bool readFirst) {
  {
    // The binding lasts as long as this block, so the lines below count as binding chatter and the
    // scope must close before the command starts.
    const PluginMessages::Binding binding(messages);
    messages.write("global pointers passed\n");
    messages.write("pointer:   ").write(static_cast<const void*>(nullptr)).write("\n");
    messages.write("points to: ").write(0).write("\n");
  }
  // The words are made active before the command scope opens, so that readInts below has words to
  // take from.
  words.activate();
  {
    const PluginMessages::SectionCommand command(messages);
    messages.write("Plugin called from user dll\n");
    if (readFirst) {
      const int count = 1;
      int tag = 0;
      // A count of 1 asks for one integer, the word "7", so the warning after it comes once
      // reading has begun.
      words.readInts(&count, &tag);
      messages.write("WARNING invalid double values\n");
    } else {
      messages.write("WARNING insufficient arguments\n");
      // This line carries no "WARNING" of its own; it stays with the errors because it follows
      // one.
      messages.write("Want: section Plugin tag?\n");
    }
  }
  CommandWords::deactivate();
  // Written outside both scopes, this line goes to the error stream in every test here.
  messages.write("Matrix::Solve - not implemented in dll\n");
}

TEST(PluginMessages, WithoutALogEverythingGoesToTheErrorStream) {
  std::ostringstream errors;
  std::ostringstream log;
  // A log is supplied, but the false flag keeps it unused, as the empty log below shows.
  PluginMessages messages(errors, &log, false);
  CommandWords words({"7"});
  bindAndCommand(messages, words, false);
  EXPECT_EQ(errors.str(),
            "global pointers passed\npointer:   0x0\npoints to: 0\nPlugin called from user dll\n"
            "WARNING insufficient arguments\nWant: section Plugin tag?\n"
            "Matrix::Solve - not implemented in dll\n");
  EXPECT_EQ(log.str(), "");
}

TEST(PluginMessages, BindingLinesAndBannerGoToTheLogAndWarningsStay) {
  struct Row {
    const char* name;
    bool readFirst;
    std::string errors;
  };
  const Row rows[] = {
      {"warning before any word", false,
       "WARNING insufficient arguments\nWant: section Plugin tag?\nMatrix::Solve - not implemented in dll\n"},
      {"warning after a word", true, "WARNING invalid double values\nMatrix::Solve - not implemented in dll\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream errors;
    std::ostringstream log;
    PluginMessages messages(errors, &log, true);
    CommandWords words({"7", "x"});
    bindAndCommand(messages, words, row.readFirst);
    EXPECT_EQ(errors.str(), row.errors);
    EXPECT_EQ(log.str(), "global pointers passed\npointer:   0x0\npoints to: 0\nPlugin called from user dll\n");
  }
}

TEST(PluginMessages, QuietDropsWhatALogWouldHold) {
  std::ostringstream errors;
  // The null log with the flag set is the quiet mode.
  PluginMessages messages(errors, nullptr, true);
  CommandWords words({"7"});
  bindAndCommand(messages, words, false);
  EXPECT_EQ(errors.str(),
            "WARNING insufficient arguments\nWant: section Plugin tag?\n"
            "Matrix::Solve - not implemented in dll\n");
}

TEST(PluginMessages, ALineWrittenInPiecesIsJudgedWhole) {
  std::ostringstream errors;
  std::ostringstream log;
  PluginMessages messages(errors, &log, true);
  CommandWords words({"7"});
  words.activate();
  {
    const PluginMessages::SectionCommand command(messages);
    // No single piece spells "WARNING", so routing piece by piece would send the line to the log.
    // The decision has to wait for the newline.
    messages.write("WARN").write("ING ").write(3).write("\n");
    // Unfinished when the command ends: judged as it stands then.
    messages.write("after it");
  }
  CommandWords::deactivate();
  // The unfinished text is written out without an added newline, and it goes to the errors because
  // it follows the warning.
  EXPECT_EQ(errors.str(), "WARNING 3\nafter it");
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace zdx::session
