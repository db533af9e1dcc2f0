// The hot path of the loaded plug-in requests no memory: evaluating sections, and sending and
// receiving them once their records exist.
//
// Every allocation and release of this program goes through the replacements below, the plug-in's
// included: a shared object opened at run time binds the global allocation functions to those the
// program defines. They count only while a window is open, so the test framework and the setup
// around a measured loop stay out of the count. A control test proves that the counter sees the
// plug-in's own requests, so that a count of zero means something.
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace {

// Plain data, zero before any constructor runs, so that allocations during start-up are safe.
constinit bool counting = false;
constinit long allocations = 0;
constinit long releases = 0;

void* allocate(std::size_t size) noexcept {
  if (counting) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (counting) ++allocations;
  const std::size_t align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  if (counting) ++releases;
  std::free(block);
}

void* orThrow(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(size, a);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }

namespace plugintest {
namespace {

constexpr int passes = 10000;

// Requests and releases made while `work` runs.
struct Count {
  long allocations;
  long releases;
};

Count countDuring(const std::function<void()>& work) {
  allocations = 0;
  releases = 0;
  counting = true;
  work();
  counting = false;
  return {allocations, releases};
}

// A data channel with one fixed record and no storage of its own to grow: a transmit copies the
// record in, a receive copies it out into the target's existing storage.
class FixedRecordChannel : public DataChannel {
 public:
  bool isDatastore() const override { return false; }
  int setUpConnection() override { return 0; }

  int transmitVector(int, int, const Vector& record, const void*) override {
    if (record.size < 0 || record.size > capacity) return -1;
    held = record.size;
    for (int i = 0; i < held; ++i) entries[i] = record.data[i];
    ++transmits;
    return 0;
  }

  int receiveVector(int, int, Vector& record, const void*) override {
    if (held < 0 || record.size != held) return -1;
    for (int i = 0; i < held; ++i) record.data[i] = entries[i];
    ++receives;
    return 0;
  }

  int transmitID(int, int, const ID&, const void*) override { return -1; }
  int receiveID(int, int, ID&, const void*) override { return -1; }

  static constexpr int capacity = 16;
  double entries[capacity] = {};
  int held = -1;
  long transmits = 0;
  long receives = 0;
};

class NoAllocation : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    passBanner();
  }
};

TEST_F(NoAllocation, TheCounterSeesThePluginsOwnRequests) {
  // Without this, a count of zero could mean that the plug-in's requests bypass the counter.
  auto section = make({"3", "30", "12", "0.25", "5", "0.2", "2.4"});
  ASSERT_NE(section, nullptr);
  const Vector nine = vectorOf({1, 2, 3, 4, 5, 6, 7, 8, 9});

  struct Row {
    const char* what;
    std::function<void()> work;
  };
  zdx::Section* copy = nullptr;
  const Row rows[] = {
      {"a deformation of another size", [&] { section->setTrialSectionDeformation(nine); }},
      {"a copy", [&] { copy = section->clone(); }},
      {"deleting the copy", [&] { delete copy; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Count count = countDuring(row.work);
    EXPECT_GT(count.allocations + count.releases, 0);
  }
}

TEST_F(NoAllocation, EvaluatingSectionsRequestsNothing) {
  auto first = make({"1", "30", "12", "0.25", "5", "0.2", "2.4"});
  auto second = make({"2", "9", "18", "0.5", "3", "1"});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::unique_ptr<zdx::Section> copy(first->clone());
  zdx::Section* const sections[] = {first.get(), second.get(), copy.get()};
  const Vector deformations[] = {
      vectorOf({1e-3, -2.5e-4, 3e-4, 1.5e-2, -7e-3, 2e-3, 4e-4, -1e-4}),
      vectorOf({1, 1, 1, 1, 1, 1, 1, 1}),
  };
  stream.clear();

  double sink = 0.0;
  const Count count = countDuring([&] {
    for (int pass = 0; pass < passes; ++pass) {
      for (zdx::Section* section : sections) {
        section->setTrialSectionDeformation(deformations[pass % 2]);
        sink += section->getResultant()(0);
        sink += section->getSectionTangent()(0, 0);
        sink += section->getInitialTangent()(1, 1);
        sink += section->getDeformation()(2);
        sink += section->getComponentCodes()(0);
        sink += section->getComponentCount();
      }
    }
  });

  EXPECT_EQ(count.allocations, 0);
  EXPECT_EQ(count.releases, 0);
  EXPECT_TRUE(stream.calls().empty());
  // The work was done: the worked example's last resultant, K(0, 0) = 18 on every entry of 1.
  EXPECT_TRUE(sameBits(second->getResultant()(0), 36.0));
  EXPECT_NE(sink, 0.0);
}

TEST_F(NoAllocation, SendingAndReceivingAfterTheFirstRequestsNothing) {
  auto sender = make({"4", "30", "12", "0.25", "5", "0.2", "2.4"});
  auto other = make({"5", "9", "18", "0.5", "3", "1"});
  auto receiver = make({"6", "1", "1", "0", "1", "1", "1"});
  ASSERT_NE(sender, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(receiver, nullptr);
  FixedRecordChannel channel;
  ObjectBroker broker;
  // The first send and the first receive create the library's two records.
  ASSERT_EQ(sender->sendSelf(0, channel), 0);
  ASSERT_EQ(receiver->recvSelf(0, channel, broker), 0);
  stream.clear();

  int failures = 0;
  const Count count = countDuring([&] {
    for (int pass = 0; pass < passes; ++pass) {
      zdx::Section& from = pass % 2 == 0 ? *other : *sender;
      if (from.sendSelf(pass, channel) != 0) ++failures;
      if (receiver->recvSelf(pass, channel, broker) != 0) ++failures;
    }
  });

  EXPECT_EQ(count.allocations, 0);
  EXPECT_EQ(count.releases, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(channel.transmits, passes + 1);
  EXPECT_EQ(channel.receives, passes + 1);
  EXPECT_TRUE(stream.calls().empty());
  // The last record came from the sender: the receiver now answers as the sender does.
  EXPECT_EQ(receiver->getTag(), 4);
  const Vector deformation = vectorOf({1e-3, -2.5e-4, 3e-4, 1.5e-2, -7e-3, 2e-3, 4e-4, -1e-4});
  sender->setTrialSectionDeformation(deformation);
  receiver->setTrialSectionDeformation(deformation);
  const std::vector<double> expected = entriesOf(sender->getResultant());
  const std::vector<double> received = entriesOf(receiver->getResultant());
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(sameBits(received[i], expected[i]));
  }
  EXPECT_TRUE(sameBits(receiver->getAreaDensity(), sender->getAreaDensity()));
}

}  // namespace
}  // namespace plugintest
