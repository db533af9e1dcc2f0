/*
 * Checks where plug-in libraries are looked for and how a section type becomes a file to load. The
 * search path is built from a colon-separated setting followed by the installed and built folders,
 * and a type must be a plain identifier before it is turned into a library name. The registry then
 * tries the folders and reports failure as a ScriptError.
 */
#include "host/session/PluginRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/CapturingStream.h"
#include "host/session/ScriptError.h"

namespace zdx::session {
namespace {

using Folders = std::vector<std::string>;

TEST(PluginSearchPath, TheSettingComesFirstThenTheInstalledThenTheBuiltFolder) {
  struct Row {
    const char* name;
    const char* setting;
    Folders folders;
  };
  // A null setting and an empty one mean the same. A repeated folder keeps its first position:
  // "/built:/a" puts /built in front, and it isn't added again at the end.
  const Row rows[] = {
      {"unset", nullptr, {"/inst", "/built"}},
      {"empty", "", {"/inst", "/built"}},
      {"one folder", "/a", {"/a", "/inst", "/built"}},
      {"two folders in order", "/b:/a", {"/b", "/a", "/inst", "/built"}},
      {"empty entries dropped", ":/a::/b:", {"/a", "/b", "/inst", "/built"}},
      {"repeats dropped", "/a:/b:/a", {"/a", "/b", "/inst", "/built"}},
      {"a built-in folder named first", "/built:/a", {"/built", "/a", "/inst"}},
      {"relative folders kept", "plugins:.", {"plugins", ".", "/inst", "/built"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pluginSearchPath(row.setting, "/inst", "/built"), row.folders);
  }
}

TEST(PluginSearchPath, MissingBuiltInFoldersAreLeftOut) {
  // An empty folder name stands for a folder that doesn't exist and adds no entry to the path.
  EXPECT_EQ(pluginSearchPath("/a", "", ""), Folders{"/a"});
  EXPECT_EQ(pluginSearchPath(nullptr, "", "/built"), Folders{"/built"});
}

TEST(InstalledPluginFolder, IsTakenFromTheProgramsFolder) {
  // The last part of the program's path is dropped and the relative folder is resolved from there:
  // /usr/local/bin with ../lib/zendrix becomes /usr/local/lib/zendrix. Without a program path the
  // answer is empty.
  EXPECT_EQ(installedPluginFolder("/usr/local/bin/zdxhost", "../lib/zendrix"), "/usr/local/lib/zendrix");
  EXPECT_EQ(installedPluginFolder("/opt/zdx/bin/zdxhost", "../lib64/zendrix"), "/opt/zdx/lib64/zendrix");
  EXPECT_EQ(installedPluginFolder("", "../lib/zendrix"), "");
}

TEST(PluginType, IsAnIdentifier) {
  struct Row {
    const char* type;
    bool valid;
  };
  // The type becomes part of a file name, so slashes and dots are refused, and so are bytes
  // outside the ASCII letters.
  const Row rows[] = {
      {"Plenarix", true}, {"_x", true},   {"a1_B2", true}, {"", false},    {"9lives", false},   {"../x", false},
      {"a/b", false},     {"a.b", false}, {"a b", false},  {"a-b", false}, {"\xC3\xA9", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(isPluginType(row.type), row.valid);
  }
  EXPECT_EQ(pluginFileName("Plenarix"), "libPlenarix.so");
}

TEST(PluginRegistry, ABadTypeIsRefusedBeforeAnyFolderIsSearched) {
  CapturingStream errors;
  PluginRegistry registry({"/nonexistent"}, errors);
  try {
    registry.sectionCommand("section", "../evil");
    FAIL() << "no error";
  } catch (const ScriptError& error) {
    EXPECT_STREQ(error.what(),
                 "section: bad section type \"../evil\": a type is a letter or \"_\" followed by "
                 "letters, digits or \"_\"");
  }
  EXPECT_TRUE(errors.calls().empty());
}

TEST(PluginRegistry, ATypeFoundNowhereNamesEveryFolderAndTheLoadersReason) {
  CapturingStream errors;
  PluginRegistry registry({"/nonexistent/a", "/nonexistent/b"}, errors);
  try {
    registry.sectionCommand("section", "Missing");
    FAIL() << "no error";
  } catch (const ScriptError& error) {
    const std::string message = error.what();
    // A result of 0 from rfind with position 0 means the message starts with this text. The
    // loader's own reason follows it and differs between systems, so it is left uncompared.
    EXPECT_EQ(message.rfind("section: unknown section type \"Missing\": no libMissing.so in the "
                            "plug-in search path /nonexistent/a:/nonexistent/b (/nonexistent/a/"
                            "libMissing.so: ",
                            0),
              0u)
        << message;
  }
  // A failed load leaves no file recorded for the type.
  EXPECT_EQ(registry.loadedFile("Missing"), "");
}

}  // namespace
}  // namespace zdx::session
