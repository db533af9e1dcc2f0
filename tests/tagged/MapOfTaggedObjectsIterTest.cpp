// Traversal of a MapOfTaggedObjects through its one iterator, with the storage changing under it.
#include "tagged/MapOfTaggedObjectsIter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "tagged/MapOfTaggedObjects.h"
#include "TaggedTestSupport.h"

namespace {

using tagged_test::Counted;
using tagged_test::Ledger;

class MapOfTaggedObjectsIterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int tag : {10, 20, 30}) ASSERT_TRUE(storage.addComponent(new Counted(tag, ledger)));
  }
  void TearDown() override { EXPECT_TRUE(errors.calls().empty()); }

  static int tagOf(TaggedObject* object) { return object == nullptr ? -999999 : object->getTag(); }

  // The tags of the rest of the traversal, up to the first null.
  static std::vector<int> rest(TaggedObjectIter& it) {
    std::vector<int> tags;
    for (TaggedObject* object = it.next(); object != nullptr; object = it.next()) tags.push_back(object->getTag());
    return tags;
  }

  zdx::CapturingStream errors;
  tagged_test::BoundErrorStream bound{errors};
  Ledger ledger;
  MapOfTaggedObjects storage;
};

TEST_F(MapOfTaggedObjectsIterTest, NextLendsTheStoredObjectsThemselves) {
  TaggedObjectIter& it = storage.iterate();
  for (int tag : {10, 20, 30}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(it.next(), storage.findComponent(tag));
  }
  EXPECT_EQ(storage.componentCount(), 3);
  EXPECT_EQ(ledger.alive(), 3);
}

TEST_F(MapOfTaggedObjectsIterTest, AtTheEndNextReturnsNullForeverEvenWhenEntriesAreAdded) {
  TaggedObjectIter& it = storage.iterate();
  EXPECT_EQ(rest(it), (std::vector<int>{10, 20, 30}));
  for (int again = 0; again < 10; ++again) EXPECT_EQ(it.next(), nullptr);
  // The end stays the end: an entry added afterwards, above every tag, needs a new traversal.
  ASSERT_TRUE(storage.addComponent(new Counted(40, ledger)));
  EXPECT_EQ(it.next(), nullptr);
  EXPECT_EQ(rest(storage.iterate()), (std::vector<int>{10, 20, 30, 40}));
}

TEST_F(MapOfTaggedObjectsIterTest, EveryIterateReturnsTheSameIteratorAndRestartsIt) {
  TaggedObjectIter& first = storage.iterate();
  EXPECT_EQ(tagOf(first.next()), 10);
  EXPECT_EQ(tagOf(first.next()), 20);
  TaggedObjectIter& second = storage.iterate();
  EXPECT_EQ(&second, &first);
  // The traversal in progress was restarted.
  EXPECT_EQ(tagOf(first.next()), 10);
  EXPECT_EQ(rest(second), (std::vector<int>{20, 30}));
  // iterate after the end starts again.
  EXPECT_EQ(rest(storage.iterate()), (std::vector<int>{10, 20, 30}));
}

TEST_F(MapOfTaggedObjectsIterTest, RestartGoesBackToTheSmallestTag) {
  TaggedObjectIter& it = storage.iterate();
  EXPECT_EQ(tagOf(it.next()), 10);
  EXPECT_EQ(tagOf(it.next()), 20);
  ASSERT_TRUE(storage.addComponent(new Counted(-5, ledger)));
  it.restart();
  EXPECT_EQ(rest(it), (std::vector<int>{-5, 10, 20, 30}));
  it.restart();
  EXPECT_EQ(rest(it), (std::vector<int>{-5, 10, 20, 30}));
}

TEST_F(MapOfTaggedObjectsIterTest, AnEntryAddedAboveThePositionIsMetAndOneBelowIsNot) {
  struct Row {
    int added;
    std::vector<int> expectedRest;
  };
  // After 10 has been returned the iterator stands at 20.
  const Row rows[] = {
      {-1, {20, 30}},      // below everything
      {5, {20, 30}},       // below the last object returned
      {15, {20, 30}},      // between the last returned and the position: below the position
      {25, {20, 25, 30}},  // above the position
      {35, {20, 30, 35}},  // above everything
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.added);
    TaggedObjectIter& it = storage.iterate();
    ASSERT_EQ(tagOf(it.next()), 10);
    auto* added = new Counted(row.added, ledger);
    ASSERT_TRUE(storage.addComponent(added));
    EXPECT_EQ(rest(it), row.expectedRest);
    EXPECT_EQ(storage.removeComponent(row.added), added);
    delete added;
  }
}

TEST_F(MapOfTaggedObjectsIterTest, RemovingTheObjectJustReturnedLeavesTheTraversalGoing) {
  TaggedObjectIter& it = storage.iterate();
  TaggedObject* object = it.next();
  ASSERT_EQ(tagOf(object), 10);
  EXPECT_EQ(storage.removeComponent(10), object);
  delete object;
  EXPECT_EQ(rest(it), (std::vector<int>{20, 30}));
}

TEST_F(MapOfTaggedObjectsIterTest, RemovingTheEntryAtThePositionMovesTheTraversalToTheNextTag) {
  struct Row {
    int returnedFirst;  // how many objects the traversal has returned before the removal
    int removed;        // the tag at the iterator's position
    std::vector<int> expectedRest;
  };
  const Row rows[] = {
      {0, 10, {20, 30}},
      {1, 20, {30}},
      {2, 30, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.removed);
    TaggedObjectIter& it = storage.iterate();
    for (int i = 0; i < row.returnedFirst; ++i) ASSERT_NE(it.next(), nullptr);
    TaggedObject* removed = storage.removeComponent(row.removed);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(rest(it), row.expectedRest);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_TRUE(storage.addComponent(removed));
  }
}

TEST_F(MapOfTaggedObjectsIterTest, ClearingDuringATraversalEndsIt) {
  for (bool deleteObjects : {false, true}) {
    SCOPED_TRACE(deleteObjects);
    std::vector<std::unique_ptr<TaggedObject>> handedBack;
    if (!deleteObjects)
      for (int tag : {10, 20, 30}) handedBack.emplace_back(storage.findComponent(tag));
    TaggedObjectIter& it = storage.iterate();
    ASSERT_EQ(tagOf(it.next()), 10);
    storage.clear(deleteObjects);
    EXPECT_EQ(it.next(), nullptr);
    // Entries added after the clear need a new traversal.
    ASSERT_TRUE(storage.addComponent(new Counted(1, ledger)));
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(rest(storage.iterate()), std::vector<int>{1});
    storage.clear(true);
    handedBack.clear();
    for (int tag : {10, 20, 30}) ASSERT_TRUE(storage.addComponent(new Counted(tag, ledger)));
  }
  EXPECT_EQ(ledger.alive(), 3);
  EXPECT_TRUE(ledger.noneDestroyedTwice());
}

TEST_F(MapOfTaggedObjectsIterTest, AnIteratorOverItsOwnMapStartsAtTheEnd) {
  // Constructed directly, before any restart, the iterator has nothing to return.
  MapOfTaggedObjectsIter::Map map;
  Counted object(3, ledger);
  map.emplace(3, &object);
  MapOfTaggedObjectsIter it(map);
  EXPECT_EQ(it.next(), nullptr);
  it.restart();
  EXPECT_EQ(it.next(), &object);
  EXPECT_EQ(it.next(), nullptr);
}

}  // namespace
