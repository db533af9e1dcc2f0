/*
 * Carves equal slots out of a chain of blocks and keeps that chain for reuse. The inline take()
 * comes here once the free list is empty and the current block is used up; takeFromNextBlock then
 * enters a block kept from before a rewind, or appends a new one. fixKind has to run before the
 * first block is obtained, because slot positions and block sizes are computed from the values it
 * sets.
 */
#include "tagged/NodePool.h"

#include <algorithm>

namespace plenarix {

namespace {

// The smallest multiple of step not below value; step must not be zero. For 20 and 8: 27 / 8 * 8 =
// 24.
std::size_t roundUp(std::size_t value, std::size_t step) noexcept { return (value + step - 1) / step * step; }

// Whether memory of this alignment needs the aligned forms of operator new and delete.
bool overAligned(std::size_t alignment) noexcept { return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__; }

void* obtain(std::size_t bytes, std::size_t alignment) {
  if (overAligned(alignment)) return ::operator new (bytes, std::align_val_t{alignment});
  return ::operator new(bytes);
}

void release(void* memory, [[maybe_unused]] std::size_t bytes, std::size_t alignment) noexcept {
  // The sized forms where the compiler offers them, as the standard allocator uses them.
#if defined(__cpp_sized_deallocation)
  if (overAligned(alignment)) {
    ::operator delete (memory, bytes, std::align_val_t{alignment});
  } else {
    ::operator delete(memory, bytes);
  }
#else
  if (overAligned(alignment)) {
    ::operator delete (memory, std::align_val_t{alignment});
  } else {
    ::operator delete(memory);
  }
#endif
}

}  // namespace

void NodePool::fixKind(std::size_t size, std::size_t alignment) noexcept {
  nodeSize = size;
  nodeAlignment = alignment;
  // A released node stores the free-list link in its own slot, so even a smaller node gets room
  // and alignment for a FreeNode.
  slotAlignment = std::max(alignment, alignof(FreeNode));
  slotSize = roundUp(std::max(size, sizeof(FreeNode)), slotAlignment);
}

std::byte* NodePool::firstSlot(Block* block) const noexcept {
  return reinterpret_cast<std::byte*>(block) + roundUp(sizeof(Block), slotAlignment);
}

std::size_t NodePool::blockBytes(std::size_t nodes) const noexcept {
  return roundUp(sizeof(Block), slotAlignment) + nodes * slotSize;
}

void NodePool::enterBlock(Block* block) noexcept {
  currentBlock = block;
  cursor = firstSlot(block);
  limit = cursor + block->nodes * slotSize;
}

void* NodePool::takeFromNextBlock() {
  if (currentBlock == nullptr || currentBlock->next == nullptr) {
    const std::size_t nodes = lastBlock == nullptr ? firstBlockNodes
                                                   : std::min(lastBlock->nodes * 2, largestBlockNodes);
    // A slot so large that the block's size does not fit a byte count cannot be obtained either.
    std::size_t slotsBytes = 0;
    if (__builtin_mul_overflow(nodes, slotSize, &slotsBytes) ||
        slotsBytes > static_cast<std::size_t>(-1) - roundUp(sizeof(Block), slotAlignment))
      throw std::bad_alloc();
    const std::size_t size = blockBytes(nodes);
    // obtain may throw; no member has changed yet, so the chain and the counters stay as they
    // were.
    Block* block = ::new (obtain(size, slotAlignment)) Block{nullptr, nodes};
    if (lastBlock == nullptr) {
      firstBlock = block;
    } else {
      lastBlock->next = block;
    }
    lastBlock = block;
    capacity += nodes;
    ++blocks;
    bytes += size;
    enterBlock(block);
  } else {
    enterBlock(currentBlock->next);
  }
  std::byte* node = cursor;
  cursor += slotSize;
  return node;
}

void NodePool::rewind() noexcept {
  // The old links must go: carving hands out the same slots again, and a kept link would give one
  // slot to two owners.
  freeNodes = nullptr;
  if (firstBlock != nullptr) enterBlock(firstBlock);
}

void NodePool::releaseBlocks() noexcept {
  Block* block = firstBlock;
  while (block != nullptr) {
    // The link and the node count lie inside the block, so both are read before its memory is
    // released.
    Block* const next = block->next;
    release(block, blockBytes(block->nodes), slotAlignment);
    block = next;
  }
  firstBlock = currentBlock = lastBlock = nullptr;
  freeNodes = nullptr;
  cursor = limit = nullptr;
  capacity = blocks = bytes = 0;
}

void* NodePool::obtainElsewhere(std::size_t count, std::size_t size, std::size_t alignment) {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) throw std::bad_array_new_length();
  return obtain(total, alignment);
}

void NodePool::releaseElsewhere(void* object, std::size_t count, std::size_t size,
                                std::size_t alignment) noexcept {
  // This product cannot overflow, since obtainElsewhere refused any count for which it would.
  release(object, count * size, alignment);
}

}  // namespace plenarix
