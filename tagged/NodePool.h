// Node memory for the ordered map of a tagged object storage: nodes carved out of large contiguous
// blocks, with released nodes kept on a free list for the next insertion.
//
// A map allocates one node per entry. Taken from the general heap, every insertion and removal
// costs an allocator call and the nodes land wherever the heap has room, with a header each; here
// they sit side by side in a few blocks, which keeps a large map on fewer cache lines and pages,
// and insertion and removal cost a few instructions.
//
// Memory: blocks grow geometrically (64 nodes, doubling up to 16384) and a new block is obtained
// only when every node of every block is in use, so the memory held never exceeds what the
// largest number of nodes live at once needed, plus one block. The blocks are kept while the pool
// lives: when the last node is released the pool rewinds instead, so that the nodes of the next
// entries are carved again in order from the first block, as from a fresh pool, and a storage
// that is emptied and filled again obtains no memory. The pool releases its blocks when it is
// destroyed.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace plenarix {

// One pool serves one kind of node: the size and alignment of its first single-object request.
// Any other request (another size or alignment, or more than one object) is passed to the
// ordinary operator new and its matching operator delete, so that the pool is correct whatever
// the node type of the container using it.
class NodePool {
 public:
  static constexpr std::size_t firstBlockNodes = 64;
  static constexpr std::size_t largestBlockNodes = 16384;

  NodePool() noexcept = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool() { releaseBlocks(); }

  // Storage for `count` objects of type T. Throws std::bad_alloc when the memory cannot be
  // obtained; the pool is then as it was.
  template <class T>
  T* allocate(std::size_t count) {
    if (count == 1 && serves(sizeof(T), alignof(T))) return static_cast<T*>(take());
    return allocateElsewhere<T>(count);
  }

  // Gives back what allocate<T>(count) returned.
  template <class T>
  void deallocate(T* object, std::size_t count) noexcept {
    // The node kind was fixed no later than the request that obtained `object`, so this test
    // answers as that request's did.
    if (count == 1 && isNodeKind(sizeof(T), alignof(T))) {
      give(object);
      return;
    }
    deallocateElsewhere(object, count);
  }

  // What the pool passes on: storage for `count` objects of type T from the ordinary operator new
  // (its aligned form for an over-aligned T), and its release.
  template <class T>
  static T* allocateElsewhere(std::size_t count) {
    return static_cast<T*>(obtainElsewhere(count, sizeof(T), alignof(T)));
  }
  template <class T>
  static void deallocateElsewhere(T* object, std::size_t count) noexcept {
    releaseElsewhere(object, count, sizeof(T), alignof(T));
  }

  // Nodes handed out and not yet given back.
  std::size_t liveNodes() const noexcept { return live; }
  // Nodes the blocks have room for, in use or not.
  std::size_t capacityNodes() const noexcept { return capacity; }
  std::size_t blockCount() const noexcept { return blocks; }
  // Bytes obtained for the blocks, headers included.
  std::size_t bytesHeld() const noexcept { return bytes; }
  // The size of one node's slot; 0 until the first node is asked for.
  std::size_t slotBytes() const noexcept { return slotSize; }

 private:
  // The start of every block: blocks are chained in the order they were obtained.
  struct Block {
    Block* next;
    std::size_t nodes;
  };
  // A released node, linked through its own storage.
  struct FreeNode {
    FreeNode* next;
  };

  // Whether single requests of this size and alignment are served from the blocks; the first
  // such request fixes the kind.
  bool serves(std::size_t size, std::size_t alignment) noexcept {
    if (slotSize == 0) [[unlikely]]
      fixKind(size, alignment);
    return isNodeKind(size, alignment);
  }
  bool isNodeKind(std::size_t size, std::size_t alignment) const noexcept {
    return size == nodeSize && alignment == nodeAlignment;
  }

  void* take() {
    void* node;
    if (FreeNode* released = freeNodes) {
      freeNodes = released->next;
      node = released;
    } else if (cursor != limit) {
      node = cursor;
      cursor += slotSize;
    } else {
      node = takeFromNextBlock();
    }
    ++live;
    return node;
  }

  void give(void* node) noexcept {
    if (--live == 0) {
      rewind();
      return;
    }
    FreeNode* released = ::new (node) FreeNode{freeNodes};
    freeNodes = released;
  }

  void fixKind(std::size_t size, std::size_t alignment) noexcept;
  // Moves to the next block, obtaining one when there is none, and carves its first node.
  void* takeFromNextBlock();
  // No node is in use: start carving again at the first block, with an empty free list.
  void rewind() noexcept;
  void enterBlock(Block* block) noexcept;
  std::byte* firstSlot(Block* block) const noexcept;
  std::size_t blockBytes(std::size_t nodes) const noexcept;
  void releaseBlocks() noexcept;

  static void* obtainElsewhere(std::size_t count, std::size_t size, std::size_t alignment);
  static void releaseElsewhere(void* object, std::size_t count, std::size_t size, std::size_t alignment) noexcept;

  // The node kind served, and the size of its slot (a multiple of the slot alignment, room for a
  // free-list link).
  std::size_t nodeSize = 0;
  std::size_t nodeAlignment = 0;
  std::size_t slotSize = 0;
  std::size_t slotAlignment = 0;

  FreeNode* freeNodes = nullptr;
  // The part of the current block not yet carved.
  std::byte* cursor = nullptr;
  std::byte* limit = nullptr;
  Block* firstBlock = nullptr;
  Block* currentBlock = nullptr;
  Block* lastBlock = nullptr;

  std::size_t live = 0;
  std::size_t capacity = 0;
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};

// A container allocator drawing on one NodePool, which must outlive every container and every
// allocator copy using it. Copies, and rebinds to other types, share the pool and compare equal;
// allocators of different pools do not, and are never exchanged between containers. A
// default-constructed allocator draws on no pool: it takes everything from the ordinary
// operator new, as the standard allocator does, so that a container of this allocator can still
// be made on its own.
template <class T>
class NodeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  using is_always_equal = std::false_type;

  NodeAllocator() noexcept = default;
  explicit NodeAllocator(NodePool& from) noexcept : pool(&from) {}
  template <class U>
  NodeAllocator(const NodeAllocator<U>& other) noexcept : pool(other.pool) {}

  T* allocate(std::size_t count) {
    if (pool == nullptr) [[unlikely]]
      return NodePool::allocateElsewhere<T>(count);
    return pool->template allocate<T>(count);
  }
  void deallocate(T* object, std::size_t count) noexcept {
    if (pool == nullptr) [[unlikely]] {
      NodePool::deallocateElsewhere(object, count);
      return;
    }
    pool->deallocate(object, count);
  }

  // The pool drawn on; null for a default-constructed allocator.
  NodePool* source() const noexcept { return pool; }

  template <class U>
  bool operator==(const NodeAllocator<U>& other) const noexcept {
    return pool == other.pool;
  }

 private:
  template <class U>
  friend class NodeAllocator;

  NodePool* pool = nullptr;
};

}  // namespace plenarix
