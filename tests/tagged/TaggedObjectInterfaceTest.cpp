// The tables of virtual operations of the storage and iterator interfaces, which a host calls by
// position (Itanium C++ ABI: two destructor entries come first, then the operations in order).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "tagged/MapOfTaggedObjects.h"
#include "tagged/MapOfTaggedObjectsIter.h"
#include "tagged/TaggedObjectIter.h"
#include "tagged/TaggedObjectStorage.h"

namespace {

// The position of a virtual operation in its class's table, read from its pointer to member:
// under the Itanium ABI a pointer to a virtual member function holds 1 + the entry's byte offset.
template <class MemberPointer>
std::ptrdiff_t tableSlot(MemberPointer member) {
  struct Representation {
    std::ptrdiff_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(MemberPointer) == sizeof(Representation));
  Representation representation;
  std::memcpy(&representation, &member, sizeof representation);
  EXPECT_EQ(representation.adjustment, 0);
  EXPECT_EQ((representation.pointer - 1) % static_cast<std::ptrdiff_t>(sizeof(void*)), 0);
  return (representation.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(TaggedObjectStorageInterface, OperationsSitInTheHostsOrder) {
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::setSize), 2);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::addComponent), 3);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::removeComponent), 4);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::componentCount), 5);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::findComponent), 6);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::iterate), 7);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::emptyCopy), 8);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::clear), 9);
  EXPECT_EQ(tableSlot(&TaggedObjectStorage::describe), 10);
}

TEST(TaggedObjectStorageInterface, TheMapStorageAddsNoOperationsBeforeThem) {
  EXPECT_EQ(tableSlot(&MapOfTaggedObjects::setSize), 2);
  EXPECT_EQ(tableSlot(&MapOfTaggedObjects::describe), 10);
}

TEST(TaggedObjectIterInterface, OperationsSitInTheHostsOrder) {
  EXPECT_EQ(tableSlot(&TaggedObjectIter::restart), 2);
  EXPECT_EQ(tableSlot(&TaggedObjectIter::next), 3);
  EXPECT_EQ(tableSlot(&MapOfTaggedObjectsIter::restart), 2);
  EXPECT_EQ(tableSlot(&MapOfTaggedObjectsIter::next), 3);
}

TEST(TaggedObjectStorageInterface, TheBasesHaveNoData) {
  EXPECT_EQ(sizeof(TaggedObjectStorage), sizeof(void*));
  EXPECT_EQ(sizeof(TaggedObjectIter), sizeof(void*));
  EXPECT_TRUE(std::has_virtual_destructor_v<TaggedObjectStorage>);
  EXPECT_TRUE(std::has_virtual_destructor_v<TaggedObjectIter>);
  EXPECT_TRUE(std::is_abstract_v<TaggedObjectStorage>);
  EXPECT_TRUE(std::is_abstract_v<TaggedObjectIter>);
}

}  // namespace
