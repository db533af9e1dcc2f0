// NodePool and NodeAllocator: reuse of released nodes, block growth, the bound on the memory held,
// rewinding when the last node is released, alignment, requests passed on to operator new, and
// containers using the allocator, checked against plain models.
#include "tagged/NodePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <new>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tagged/MapOfTaggedObjectsIter.h"

// This program replaces the global allocation functions with ones that note each request and
// release while a window is open, so that a test can see what reaches operator new.
namespace {

// One call to an allocation or release function: its size (0 when not given), its alignment
// (0 for the unaligned forms) and the address handed out or given back.
struct Call {
  std::size_t bytes;
  std::size_t alignment;
  void* address;
};

constinit bool noting = false;
constinit Call requests[8] = {};
constinit int requestCount = 0;
constinit Call releases[8] = {};
constinit int releaseCount = 0;

void note(Call* calls, int& count, Call call) noexcept {
  if (!noting) return;
  if (count < 8) calls[count] = call;
  ++count;
}

void* obtainFor(std::size_t bytes, std::size_t alignment) {
  void* block = nullptr;
  if (alignment == 0) {
    block = std::malloc(bytes == 0 ? 1 : bytes);
  } else {
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
  }
  if (block == nullptr) throw std::bad_alloc();
  note(requests, requestCount, {bytes, alignment, block});
  return block;
}

void giveBack(void* block, std::size_t bytes, std::size_t alignment) noexcept {
  if (block == nullptr) return;
  note(releases, releaseCount, {bytes, alignment, block});
  std::free(block);
}

}  // namespace

void* operator new(std::size_t bytes) { return obtainFor(bytes, 0); }
void* operator new[](std::size_t bytes) { return obtainFor(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t a) { return obtainFor(bytes, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t bytes, std::align_val_t a) {
  return obtainFor(bytes, static_cast<std::size_t>(a));
}
// The non-throwing forms too: every form of new must pair with the deletes below.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return obtainFor(bytes, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return obtainFor(bytes, static_cast<std::size_t>(a));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t& tag) noexcept {
  return operator new(bytes, a, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { giveBack(block, 0, 0); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { giveBack(block, 0, 0); }
void operator delete(void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
  giveBack(block, 0, static_cast<std::size_t>(a));
}
void operator delete[](void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
  giveBack(block, 0, static_cast<std::size_t>(a));
}
void operator delete(void* block) noexcept { giveBack(block, 0, 0); }
void operator delete[](void* block) noexcept { giveBack(block, 0, 0); }
void operator delete(void* block, std::size_t bytes) noexcept { giveBack(block, bytes, 0); }
void operator delete[](void* block, std::size_t bytes) noexcept { giveBack(block, bytes, 0); }
void operator delete(void* block, std::align_val_t a) noexcept { giveBack(block, 0, static_cast<std::size_t>(a)); }
void operator delete[](void* block, std::align_val_t a) noexcept {
  giveBack(block, 0, static_cast<std::size_t>(a));
}
void operator delete(void* block, std::size_t bytes, std::align_val_t a) noexcept {
  giveBack(block, bytes, static_cast<std::size_t>(a));
}
void operator delete[](void* block, std::size_t bytes, std::align_val_t a) noexcept {
  giveBack(block, bytes, static_cast<std::size_t>(a));
}

namespace {

using plenarix::NodeAllocator;
using plenarix::NodePool;

// The size of a map node with a pointer value: three links and a colour, then the entry.
struct Node {
  void* links[3];
  int colour;
  int key;
  void* value;
};

struct alignas(64) WideNode {
  unsigned char bytes[80];
};

std::uintptr_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// The node capacity after the first `blocks` blocks: 64 nodes, doubling up to 16384.
std::size_t capacityOfBlocks(std::size_t blocks) {
  std::size_t total = 0;
  std::size_t size = NodePool::firstBlockNodes;
  for (std::size_t i = 0; i < blocks; ++i) {
    total += size;
    size = std::min(size * 2, NodePool::largestBlockNodes);
  }
  return total;
}

TEST(NodePool, AReleasedNodeIsTheNextOneHandedOut) {
  NodePool pool;
  std::vector<Node*> nodes;
  for (int i = 0; i < 10; ++i) nodes.push_back(pool.allocate<Node>(1));
  pool.deallocate(nodes[3], 1);
  pool.deallocate(nodes[7], 1);
  // Last released, first reused.
  EXPECT_EQ(pool.allocate<Node>(1), nodes[7]);
  EXPECT_EQ(pool.allocate<Node>(1), nodes[3]);
  EXPECT_EQ(pool.liveNodes(), 10u);
  EXPECT_EQ(pool.blockCount(), 1u);
  for (Node* node : nodes) pool.deallocate(node, 1);
  EXPECT_EQ(pool.liveNodes(), 0u);
}

TEST(NodePool, NodesOfABlockAreCarvedSideBySide) {
  NodePool pool;
  Node* first = pool.allocate<Node>(1);
  EXPECT_EQ(pool.slotBytes(), sizeof(Node));
  for (std::size_t i = 1; i < NodePool::firstBlockNodes; ++i)
    EXPECT_EQ(address(pool.allocate<Node>(1)), address(first) + i * sizeof(Node));
  EXPECT_EQ(pool.blockCount(), 1u);
}

TEST(NodePool, BlocksGrowGeometricallyUpToTheLargestSize) {
  struct Row {
    std::size_t nodes;   // nodes allocated from a fresh pool
    std::size_t blocks;  // blocks held afterwards
  };
  const Row rows[] = {
      {0, 0},     {1, 1},     {64, 1},     {65, 2},     {192, 2},    {193, 3},     {16320, 8},
      {16321, 9}, {32704, 9}, {32705, 10}, {49088, 10}, {49089, 11}, {100000, 14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nodes);
    NodePool pool;
    std::vector<Node*> nodes;
    for (std::size_t i = 0; i < row.nodes; ++i) nodes.push_back(pool.allocate<Node>(1));
    EXPECT_EQ(pool.blockCount(), row.blocks);
    EXPECT_EQ(pool.capacityNodes(), capacityOfBlocks(row.blocks));
    EXPECT_EQ(pool.liveNodes(), row.nodes);
    // Room for every node, plus at most one block header each.
    EXPECT_GE(pool.bytesHeld(), pool.capacityNodes() * sizeof(Node));
    EXPECT_LE(pool.bytesHeld(), pool.capacityNodes() * sizeof(Node) + row.blocks * 64);
    for (Node* node : nodes) pool.deallocate(node, 1);
  }
}

// Random allocations and releases, each node filled with a pattern of its own that must survive
// until its release: no node is handed out twice or overlaps another, and the pool never holds
// more than the largest number of live nodes needed plus one block.
TEST(NodePool, ManyNodesAgreeWithAModel) {
  NodePool pool;
  std::mt19937 random(77u);
  std::map<Node*, unsigned> model;
  std::vector<Node*> live;
  std::size_t peak = 0;
  unsigned serial = 0;

  auto fill = [](Node* node, unsigned pattern) {
    std::memset(static_cast<void*>(node), static_cast<int>(pattern & 0xFF), sizeof(Node));
  };
  auto intact = [](const Node* node, unsigned pattern) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(node);
    return std::all_of(bytes, bytes + sizeof(Node), [&](unsigned char b) { return b == (pattern & 0xFF); });
  };

  for (int step = 0; step < 200000; ++step) {
    // Phases of growth and of shrinking, so that the free list and the blocks both serve.
    const bool growing = (step / 20000) % 2 == 0;
    const bool add = live.empty() || random() % 10 < (growing ? 7u : 3u);
    if (add) {
      Node* node = pool.allocate<Node>(1);
      ASSERT_EQ(address(node) % alignof(Node), 0u);
      ASSERT_TRUE(model.emplace(node, ++serial).second) << "a live node handed out twice";
      fill(node, serial);
      live.push_back(node);
    } else {
      const std::size_t at = random() % live.size();
      Node* node = live[at];
      ASSERT_TRUE(intact(node, model.at(node))) << "a live node was overwritten";
      model.erase(node);
      live[at] = live.back();
      live.pop_back();
      pool.deallocate(node, 1);
    }
    peak = std::max(peak, live.size());
    ASSERT_EQ(pool.liveNodes(), live.size());
    const std::size_t lastBlock = pool.capacityNodes() -
                                  capacityOfBlocks(pool.blockCount() == 0 ? 0 : pool.blockCount() - 1);
    ASSERT_LE(pool.capacityNodes(), peak + lastBlock);
    ASSERT_EQ(pool.capacityNodes(), capacityOfBlocks(pool.blockCount()));
  }
  for (const auto& [node, pattern] : model) EXPECT_TRUE(intact(node, pattern));
  for (Node* node : live) pool.deallocate(node, 1);
  EXPECT_EQ(pool.liveNodes(), 0u);
}

TEST(NodePool, ReleasingTheLastNodeRewindsAndKeepsTheBlocks) {
  NodePool pool;
  std::vector<Node*> first;
  for (int i = 0; i < 500; ++i) first.push_back(pool.allocate<Node>(1));
  const std::size_t blocks = pool.blockCount();
  const std::size_t bytes = pool.bytesHeld();
  // Released in a scattered order: the free list would hand them back in that order.
  std::vector<Node*> order = first;
  std::shuffle(order.begin(), order.end(), std::mt19937(5u));
  for (Node* node : order) pool.deallocate(node, 1);
  EXPECT_EQ(pool.liveNodes(), 0u);
  EXPECT_EQ(pool.blockCount(), blocks);
  EXPECT_EQ(pool.bytesHeld(), bytes);

  // Carved again in order, from the same memory, without obtaining any.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<Node*> again;
    for (int i = 0; i < 500; ++i) again.push_back(pool.allocate<Node>(1));
    EXPECT_EQ(again, first);
    EXPECT_EQ(pool.blockCount(), blocks);
    EXPECT_EQ(pool.bytesHeld(), bytes);
    for (Node* node : again) pool.deallocate(node, 1);
  }
}

TEST(NodePool, NodesKeepTheAlignmentOfTheirType) {
  NodePool wide;
  std::vector<WideNode*> nodes;
  for (int i = 0; i < 300; ++i) {
    nodes.push_back(wide.allocate<WideNode>(1));
    EXPECT_EQ(address(nodes.back()) % alignof(WideNode), 0u);
  }
  EXPECT_EQ(wide.slotBytes(), 128u);
  EXPECT_EQ(wide.liveNodes(), 300u);
  for (WideNode* node : nodes) wide.deallocate(node, 1);

  // A type smaller than a free-list link still gets a slot of its own.
  NodePool narrow;
  char* a = narrow.allocate<char>(1);
  char* b = narrow.allocate<char>(1);
  EXPECT_EQ(narrow.slotBytes(), sizeof(void*));
  EXPECT_EQ(address(b) - address(a), sizeof(void*));
  EXPECT_EQ(address(a) % alignof(void*), 0u);
  narrow.deallocate(a, 1);
  narrow.deallocate(b, 1);
}

TEST(NodePool, OtherRequestsArePassedOnToOperatorNew) {
  NodePool pool;
  Node* node = pool.allocate<Node>(1);
  // Arrays, and single objects of another kind than the first one asked for.
  Node* array = pool.allocate<Node>(3);
  int* other = pool.allocate<int>(1);
  WideNode* wide = pool.allocate<WideNode>(2);
  EXPECT_EQ(pool.liveNodes(), 1u);
  EXPECT_EQ(address(wide) % alignof(WideNode), 0u);
  std::memset(static_cast<void*>(array), 1, 3 * sizeof(Node));
  *other = 5;
  pool.deallocate(array, 3);
  pool.deallocate(other, 1);
  pool.deallocate(wide, 2);
  pool.deallocate(node, 1);
  EXPECT_EQ(pool.liveNodes(), 0u);
}

TEST(NodePool, ACountTooLargeForAByteCountThrowsBadAlloc) {
  // The standard allocator's behaviour for the same count; no memory is asked for.
  NodePool pool;
  const std::size_t tooMany = std::numeric_limits<std::size_t>::max() / sizeof(Node) + 1;
  EXPECT_THROW(pool.allocate<Node>(tooMany), std::bad_array_new_length);
  EXPECT_EQ(pool.liveNodes(), 0u);
  EXPECT_EQ(pool.blockCount(), 0u);
}

TEST(NodeAllocator, CopiesAndRebindsShareThePool) {
  NodePool pool;
  NodePool otherPool;
  const NodeAllocator<int> ints(pool);
  const NodeAllocator<double> doubles(ints);
  EXPECT_EQ(doubles.source(), &pool);
  EXPECT_TRUE(ints == doubles);
  EXPECT_FALSE(ints == NodeAllocator<int>(otherPool));
  EXPECT_TRUE(NodeAllocator<int>() == NodeAllocator<long>());
  EXPECT_FALSE(NodeAllocator<int>() == ints);
  EXPECT_EQ(NodeAllocator<int>().source(), nullptr);
}

TEST(NodeAllocator, WithoutAPoolEverythingComesFromOperatorNew) {
  // Each request of a default-constructed allocator is one call of operator new for the whole
  // size (its aligned form for an over-aligned type), each release one call of operator delete
  // for that block; a single node is not kept back as a pool would keep it.
  NodeAllocator<Node> allocator;
  NodeAllocator<WideNode> wideAllocator;
  requestCount = 0;
  releaseCount = 0;
  noting = true;
  Node* one = allocator.allocate(1);
  Node* many = allocator.allocate(4);
  WideNode* wide = wideAllocator.allocate(1);
  std::memset(static_cast<void*>(one), 2, sizeof(Node));
  std::memset(static_cast<void*>(many), 3, 4 * sizeof(Node));
  allocator.deallocate(many, 4);
  allocator.deallocate(one, 1);
  wideAllocator.deallocate(wide, 1);
  Node* again = allocator.allocate(1);
  allocator.deallocate(again, 1);
  noting = false;

  ASSERT_EQ(requestCount, 4);
  ASSERT_EQ(releaseCount, 4);
  struct Expected {
    const void* address;
    std::size_t bytes;
    std::size_t alignment;
  };
  const Expected asked[] = {
      {one, sizeof(Node), 0}, {many, 4 * sizeof(Node), 0}, {wide, sizeof(WideNode), 64}, {again, sizeof(Node), 0}};
  const Expected given[] = {
      {many, 4 * sizeof(Node), 0}, {one, sizeof(Node), 0}, {wide, sizeof(WideNode), 64}, {again, sizeof(Node), 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].address, asked[i].address);
    EXPECT_EQ(requests[i].bytes, asked[i].bytes);
    EXPECT_EQ(requests[i].alignment, asked[i].alignment);
    EXPECT_EQ(releases[i].address, given[i].address);
    // The sized forms where the compiler offers them; the unsized ones pass no size.
    if (releases[i].bytes != 0) {
      EXPECT_EQ(releases[i].bytes, given[i].bytes);
    }
    EXPECT_EQ(releases[i].alignment, given[i].alignment);
  }
}

// The storage's map type against a map on the standard allocator, through random insertions and
// removals, emptied from time to time.
TEST(NodeAllocator, TheStorageMapAgreesWithAStandardMap) {
  NodePool pool;
  std::mt19937 random(31u);
  std::uniform_int_distribution<int> tagOf(-5000, 5000);
  TaggedObject* const value = nullptr;
  {
    MapOfTaggedObjectsIter::Map map{MapOfTaggedObjectsIter::Map::allocator_type(pool)};
    std::map<int, TaggedObject*> model;
    for (int step = 0; step < 90000; ++step) {
      const int tag = tagOf(random);
      if (step % 25000 == 24999) {
        const std::size_t blocks = pool.blockCount();
        map.clear();
        model.clear();
        ASSERT_EQ(pool.liveNodes(), 0u);
        // Emptying keeps the blocks for the entries to come.
        ASSERT_EQ(pool.blockCount(), blocks);
      } else if (random() % 2 == 0) {
        ASSERT_EQ(map.try_emplace(tag, value).second, model.try_emplace(tag, value).second);
      } else {
        ASSERT_EQ(map.erase(tag), model.erase(tag));
      }
      ASSERT_EQ(pool.liveNodes(), map.size());
    }
    EXPECT_TRUE(std::equal(map.begin(), map.end(), model.begin(), model.end()));
    EXPECT_GT(pool.liveNodes(), 0u);
  }
  // The map's destruction gives every node back.
  EXPECT_EQ(pool.liveNodes(), 0u);
}

// Containers of other node kinds, and one that asks for arrays as well as single objects.
TEST(NodeAllocator, ServesOtherContainers) {
  NodePool listPool;
  {
    std::list<int, NodeAllocator<int>> list{NodeAllocator<int>(listPool)};
    std::list<int> model;
    for (int i = 0; i < 1000; ++i) {
      list.push_back(i);
      model.push_back(i);
      if (i % 3 == 0) {
        list.pop_front();
        model.pop_front();
      }
    }
    EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
    EXPECT_EQ(listPool.liveNodes(), list.size());
  }
  EXPECT_EQ(listPool.liveNodes(), 0u);

  NodePool vectorPool;
  {
    std::vector<long, NodeAllocator<long>> vector{NodeAllocator<long>(vectorPool)};
    for (long i = 0; i < 1000; ++i) vector.push_back(i * 3);
    for (long i = 0; i < 1000; ++i) ASSERT_EQ(vector[static_cast<std::size_t>(i)], i * 3);
    // Only its first buffer, of one element, came from the blocks, and went back to them.
    EXPECT_EQ(vectorPool.liveNodes(), 0u);
    EXPECT_EQ(vectorPool.slotBytes(), sizeof(long));
  }

  NodePool setPool;
  {
    std::set<int, std::less<int>, NodeAllocator<int>> set{NodeAllocator<int>(setPool)};
    for (int i = 0; i < 300; ++i) set.insert((i * 37) % 101);
    EXPECT_EQ(set.size(), 101u);
    EXPECT_EQ(setPool.liveNodes(), 101u);
  }
  EXPECT_EQ(setPool.liveNodes(), 0u);
}

}  // namespace
