/*
 * Checks that opening a plug-in library fails with a null result and an error text when the file
 * is missing, is no shared object or lacks the required entry point. It also checks that residency
 * can be asked without loading anything.
 */
#include "host/PluginLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using ::testing::HasSubstr;

TEST(PluginLibrary, MissingFileGivesTheLoadersReasonNamingTheFile) {
  const std::string path = "/nonexistent/libNothingHere.so";
  std::string error;
  EXPECT_EQ(zdx::PluginLibrary::open(path, error), nullptr);
  EXPECT_THAT(error, HasSubstr(path));
  EXPECT_THAT(error, HasSubstr("No such file or directory"));
}

TEST(PluginLibrary, FileThatIsNotASharedObjectIsRefused) {
  const std::string path = ::testing::TempDir() + "zdx_not_a_library.so";
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before open looks at it.
  std::ofstream(path) << "not a shared object\n";
  std::string error;
  EXPECT_EQ(zdx::PluginLibrary::open(path, error), nullptr);
  EXPECT_THAT(error, HasSubstr(path));
  std::remove(path.c_str());
}

TEST(PluginLibrary, LibraryWithoutSetGlobalPointersIsRefused) {
  // The C math library: a real shared object that is no plug-in.
  const std::string path = "libm.so.6";
  std::string error;
  EXPECT_EQ(zdx::PluginLibrary::open(path, error), nullptr);
  EXPECT_EQ(error, "no entry point [setGlobalPointers] in shared library [libm.so.6]");
}

TEST(PluginLibrary, ResidencyIsAskedWithoutLoading) {
  EXPECT_TRUE(zdx::PluginLibrary::isResident("libm.so.6"));  // linked into every C++ program here
  EXPECT_FALSE(zdx::PluginLibrary::isResident("/nonexistent/libNothingHere.so"));
}

}  // namespace
