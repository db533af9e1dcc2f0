// The binding state and the section command, in process, for the hosts that call out of order or
// hand in missing services.
#include <gtest/gtest.h>

#include <string>

#include "boundary/exports/SectionCommand.h"
#include "boundary/services/Binding.h"
#include "boundary/services/ErrorStream.h"
#include "host/testing/CapturingStream.h"
#include "matrix/Storage.h"
#include "section/SectionForceDeformation.h"

namespace {

constexpr const char* banner = "Plenarix called from user dll\n";
constexpr const char* insufficient =
    "WARNING insufficient arguments\nWant: section Plenarix tag? E1? E2? ni? G? h? <rho?>\n";

// The banner belongs to the first command after load, whichever test runs first.
std::string withoutBanner(std::string text) {
  if (text.rfind(banner, 0) == 0) text.erase(0, std::char_traits<char>::length(banner));
  return text;
}

int sevenWords() { return 7; }
int failingInts(int*, int*) { return -1; }
int goodInts(int* count, int* values) {
  for (int i = 0; i < *count; ++i) values[i] = 12;
  return 0;
}
int goodDoubles(int* count, double* values) {
  for (int i = 0; i < *count; ++i) values[i] = 1.0 + i;
  return 0;
}

class BindingTest : public ::testing::Test {
 protected:
  void TearDown() override { plenarix::bindHost(nullptr, nullptr, nullptr, nullptr); }
};

}  // namespace

TEST_F(BindingTest, MessagesBeforeBindingGoToStandardError) {
  testing::internal::CaptureStderr();
  plenarix::bindHost(nullptr, nullptr, nullptr, nullptr);
  void* section = plenarix::runSectionCommand();
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(section, nullptr);
  EXPECT_EQ(withoutBanner(text.substr(text.find("points to: -1\n") + 14)), insufficient);
  EXPECT_EQ(text.rfind("global pointers passed\npointer:   ", 0), 0u) << text;
}

TEST_F(BindingTest, NullServicesActAsReadersThatFail) {
  zdx::CapturingStream stream;
  plenarix::bindHost(&stream, nullptr, nullptr, nullptr);
  EXPECT_EQ(stream.written(), "global pointers passed\npointer:   0x0\npoints to: -1\n");

  stream.clear();
  EXPECT_EQ(plenarix::runSectionCommand(), nullptr);
  EXPECT_EQ(withoutBanner(stream.written()), insufficient);

  plenarix::bindHost(&stream, nullptr, goodDoubles, sevenWords);
  stream.clear();
  EXPECT_EQ(plenarix::runSectionCommand(), nullptr);
  EXPECT_EQ(withoutBanner(stream.written()), "WARNING invalid tag\n");

  plenarix::bindHost(&stream, goodInts, nullptr, sevenWords);
  stream.clear();
  EXPECT_EQ(plenarix::runSectionCommand(), nullptr);
  EXPECT_EQ(withoutBanner(stream.written()), "WARNING invalid double values\n");
}

TEST_F(BindingTest, ReaderResultsDecideTheCommand) {
  zdx::CapturingStream stream;
  plenarix::bindHost(&stream, failingInts, goodDoubles, sevenWords);
  stream.clear();
  EXPECT_EQ(plenarix::runSectionCommand(), nullptr);
  EXPECT_EQ(withoutBanner(stream.written()), "WARNING invalid tag\n");

  plenarix::bindHost(&stream, goodInts, goodDoubles, sevenWords);
  stream.clear();
  auto* section = static_cast<SectionForceDeformation*>(static_cast<TaggedObject*>(plenarix::runSectionCommand()));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(withoutBanner(stream.written()), "");
  EXPECT_EQ(section->getTag(), 12);
  // Six doubles were asked for (seven words remain): rho is the sixth, h the fifth.
  EXPECT_EQ(section->getAreaDensity(), 5.0 * 6.0);
  delete section;
}

// The exports as a host reaches them, in process, so that the storage seam can make the
// section's own object fail.
extern "C" void* ZDX_Plenarix() noexcept;
extern "C" void setGlobalPointers(OutputStream*, void*, void*, void*, ReadIntsFunction, ReadDoublesFunction, void*,
                                  void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                                  void*, void*, RemainingArgsFunction) noexcept;

TEST_F(BindingTest, NoStorageForTheSectionIsAWarningAndNoSection) {
  static_assert(noexcept(ZDX_Plenarix()));
  zdx::CapturingStream stream;
  setGlobalPointers(&stream, nullptr, nullptr, nullptr, goodInts, goodDoubles, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    sevenWords);
  // The first request of a section command is the section itself, the second the block of its
  // constants; either failing is the same warning, and nothing is left behind.
  void* section = nullptr;
  for (const int succeeding : {0, 1}) {
    stream.clear();
    plenarix::storage::planFailure(succeeding);
    section = ZDX_Plenarix();
    plenarix::storage::clearFailurePlan();
    EXPECT_EQ(section, nullptr) << succeeding;
    EXPECT_EQ(withoutBanner(stream.written()), "WARNING out of memory creating section Plenarix\n") << succeeding;
  }

  // The next command, with storage, makes its section as usual.
  stream.clear();
  section = ZDX_Plenarix();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(stream.written(), "");
  delete static_cast<TaggedObject*>(section);
}

int throwingCount() { throw 1; }

TEST_F(BindingTest, NothingAHostThrowsComesBackThroughTheExports) {
  zdx::CapturingStream stream;
  EXPECT_NO_THROW(setGlobalPointers(&stream, nullptr, nullptr, nullptr, goodInts, goodDoubles, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, throwingCount));
  // The lines before the throwing count are written; the one that needs its answer is not.
  EXPECT_EQ(stream.written().rfind("global pointers passed\npointer:   0x", 0), 0u);
  EXPECT_EQ(stream.written().find("points to:"), std::string::npos);
  EXPECT_EQ(ZDX_Plenarix(), nullptr);
}
