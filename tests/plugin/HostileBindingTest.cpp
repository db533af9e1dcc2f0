// A host that calls the plug-in out of order: commands before any binding, bindings with missing
// services, and a second binding while sections and responses of the first are in use.
#include <sstream>
#include <string>
#include <vector>

#include "HostileTestSupport.h"

namespace plugintest {
namespace {

using HostileBinding = UnboundPlugin;

const std::string insufficient = "WARNING insufficient arguments\n" + std::string(usage);

TEST_F(HostileBinding, CommandBeforeBindingWarnsOnStandardErrorAndReadsNothing) {
  // Words a host has ready, but no reader was handed over: the plug-in counts no word.
  testing::internal::CaptureStderr();
  const auto refused = run({"1", "9", "18", "0.5", "3", "1", "2"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), banner + insufficient);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(words.position(), 0u);

  // Binding afterwards makes the same command work; the banner of this load was already written.
  library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
  EXPECT_EQ(stream.written(), bindingText(reinterpret_cast<const void*>(&zdx::remainingArgs), 7));
  stream.clear();
  const auto section = run({"1", "9", "18", "0.5", "3", "1", "2"});
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(stream.written(), "");
  EXPECT_TRUE(sameBits(section->getAreaDensity(), 2.0));
}

TEST_F(HostileBinding, NullErrorStreamSendsEveryMessageToStandardError) {
  const SetGlobalPointersFunction bind = exportedBinding();
  ASSERT_NE(bind, nullptr);
  words.reset({"3", "9", "18", "0.5", "3", "1"});
  words.activate();
  testing::internal::CaptureStderr();
  bind(nullptr, nullptr, nullptr, nullptr, zdx::readInts, zdx::readDoubles, nullptr, nullptr, nullptr, nullptr,
       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       zdx::remainingArgs);
  const std::string bindingLines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bindingLines.rfind("global pointers passed\npointer:   0x", 0), 0u) << bindingLines;
  EXPECT_NE(bindingLines.find("\npoints to: 6\n"), std::string::npos) << bindingLines;

  testing::internal::CaptureStderr();
  const auto section = zdx::asSection(command());
  ASSERT_NE(section, nullptr);
  std::unique_ptr<zdx::Section> owned(section);
  owned->getSectionFlexibility();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            banner + std::string("Matrix::Solve - not implemented in dll\n"));
}

// Which of the three word services a host handed over; a missing one acts as a service that fails
// (a reader) or counts no word (the counter).
struct MissingServices {
  const char* name;
  bool readInts;
  bool readDoubles;
  bool counter;
  const char* pointsTo;  // the third binding line's count
  std::string warning;   // after the banner
};

TEST_F(HostileBinding, MissingWordServicesGiveTheOrdinaryWarnings) {
  const MissingServices rows[] = {
      {"no services", false, false, false, "-1", insufficient},
      {"counter only", false, false, true, "6", "WARNING invalid tag\n"},
      {"no double reader", true, false, true, "6", "WARNING invalid double values\n"},
      {"no counter", true, true, false, "-1", insufficient},
  };
  bool first = true;
  for (const MissingServices& row : rows) {
    SCOPED_TRACE(row.name);
    words.reset({"4", "9", "18", "0.5", "3", "1"});
    words.activate();
    stream.clear();
    const RemainingArgsFunction counter = row.counter ? zdx::remainingArgs : nullptr;
    library->bind(stream, row.readInts ? zdx::readInts : nullptr, row.readDoubles ? zdx::readDoubles : nullptr,
                  counter);
    EXPECT_EQ(stream.written(),
              "global pointers passed\npointer:   " + zdx::formatPointer(reinterpret_cast<const void*>(counter)) +
                  "\npoints to: " + row.pointsTo + "\n");
    stream.clear();
    EXPECT_EQ(zdx::asSection(command()), nullptr);
    EXPECT_EQ(stream.written(), (first ? std::string(banner) : std::string()) + row.warning);
    first = false;
  }
}

// A second host: the fixed command "42 1 2 3 4 5 6", counting what the plug-in reads.
struct SecondHost {
  static inline int read = 0;
  static int readInts(int* count, int* values) {
    for (int i = 0; i < *count; ++i) values[i] = 42;
    read += *count;
    return 0;
  }
  static int readDoubles(int* count, double* values) {
    for (int i = 0; i < *count; ++i) values[i] = i + 1.0;
    read += *count;
    return 0;
  }
  static int remainingArgs() { return 7 - read; }
};

TEST_F(HostileBinding, SecondBindingMidUseMovesEveryLaterMessageAndReader) {
  library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
  const auto section = run({"7", "9", "18", "0.5", "3", "1"});
  ASSERT_NE(section, nullptr);
  zdx::CapturingStream header;
  const char* flexibilityWord[] = {"flexibility"};
  std::unique_ptr<zdx::ResponseView> flexibility(
      zdx::asResponseView(section->createResponse(flexibilityWord, 1, header)));
  const char* forcesWord[] = {"forces"};
  std::unique_ptr<zdx::ResponseView> forces(zdx::asResponseView(section->createResponse(forcesWord, 1, header)));
  ASSERT_NE(flexibility, nullptr);
  ASSERT_NE(forces, nullptr);
  stream.clear();

  // The second host binds while the first host's section and responses are alive.
  zdx::CapturingStream second;
  SecondHost::read = 0;
  library->bind(second, SecondHost::readInts, SecondHost::readDoubles, SecondHost::remainingArgs);
  EXPECT_EQ(second.written(), bindingText(reinterpret_cast<const void*>(&SecondHost::remainingArgs), 7));
  second.clear();

  // What the first host's objects now write goes to the second stream; the objects still work.
  section->setTrialSectionDeformation(vectorOf(std::vector<double>(8, 1.0)));
  EXPECT_EQ(flexibility->fetch(), 0);
  EXPECT_EQ(second.written(), "Matrix::Solve - not implemented in dll\n");
  EXPECT_EQ(forces->fetch(), 0);
  const std::vector<double> values = heldValues(*forces);
  ASSERT_EQ(values.size(), 8u);
  EXPECT_TRUE(sameBits(values[0], 36.0));
  EXPECT_TRUE(sameBits(values[1], 54.0));
  EXPECT_EQ(stream.written(), "") << "nothing reaches the first host's stream any more";

  // A command now reads through the second host's services; the banner is not written again.
  second.clear();
  zdx::CommandWords::deactivate();
  const auto other = zdx::asSection(command());
  ASSERT_NE(other, nullptr);
  std::unique_ptr<zdx::Section> otherOwned(other);
  EXPECT_EQ(second.written(), "");
  EXPECT_EQ(otherOwned->getTag(), 42);
  EXPECT_TRUE(sameBits(otherOwned->getAreaDensity(), 5.0 * 6.0));
  EXPECT_EQ(SecondHost::read, 7);

  // Binding back: the first host's words and stream again.
  library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
  stream.clear();
  const auto third = run({"8", "1", "1", "0", "1", "1"});
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->getTag(), 8);
  EXPECT_EQ(second.written(), "");
}

TEST_F(HostileBinding, RepeatedBindingsInOneLoadKeepOneBanner) {
  std::ostringstream all;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    stream.clear();
    library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
    stream.clear();
    const auto section = run({"1", "9", "18", "0.5", "3", "1"});
    ASSERT_NE(section, nullptr);
    all << stream.written();
  }
  EXPECT_EQ(all.str(), banner);
}

}  // namespace
}  // namespace plugintest
