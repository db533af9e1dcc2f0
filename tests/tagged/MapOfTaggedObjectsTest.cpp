// MapOfTaggedObjects: sizes, adding, removing, finding, clearing, copying, describing and
// destruction, with the ownership of every object tracked through a Ledger.
#include "tagged/MapOfTaggedObjects.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "tagged/TaggedObjectIter.h"
#include "TaggedTestSupport.h"

namespace {

using tagged_test::BoundErrorStream;
using tagged_test::ChainedStream;
using tagged_test::Counted;
using tagged_test::Ledger;
using tagged_test::message;
using tagged_test::writeText;

// Ends in a space because the refused tag is written next, as a separate number, followed by a
// line feed.
const char* const duplicateText =
    "MapOfTaggedObjects::addComponent - not adding as one with similar tag exists, tag: ";

// Binds a capturing stream as the error stream for each test, so a test can compare the messages
// call by call or show that there were none.
class MapOfTaggedObjectsTest : public ::testing::Test {
 protected:
  // The tags met by one whole traversal, starting with iterate().
  static std::vector<int> traversal(TaggedObjectStorage& storage) {
    std::vector<int> tags;
    // iterate() restarts the storage's only iterator, so calling this helper would disturb a
    // traversal already in progress on the same storage.
    TaggedObjectIter& it = storage.iterate();
    for (TaggedObject* object = it.next(); object != nullptr; object = it.next()) tags.push_back(object->getTag());
    return tags;
  }

  zdx::CapturingStream errors;
  // Must stay below errors: members are constructed in declaration order and destroyed in reverse,
  // so the stream exists for as long as this binding refers to it.
  BoundErrorStream bound{errors};
};

TEST_F(MapOfTaggedObjectsTest, SetSizeAcceptsUpToTheLimitAndReportsAbove) {
  struct Row {
    int size;
    int result;
    bool message;
  };
  // Only the upper end is limited: 178956970 is the last size accepted and 178956971 the first
  // refused, while negative sizes down to INT_MIN give 0.
  const Row rows[] = {
      {INT_MIN, 0, false},   {-1, 0, false},        {0, 0, false},       {1, 0, false},
      {178956970, 0, false}, {178956971, -1, true}, {INT_MAX, -1, true},
  };
  MapOfTaggedObjects storage;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    // Without this, a message from an earlier row would still be in the list compared below.
    errors.clear();
    EXPECT_EQ(storage.setSize(row.size), row.result);
    if (row.message) {
      EXPECT_EQ(errors.calls(),
                message("MapOfTaggedObjects::setSize - failed as map stl has a max size of ", 178956970));
    } else {
      EXPECT_TRUE(errors.calls().empty());
    }
    // Accepted or refused, a size never creates entries.
    EXPECT_EQ(storage.componentCount(), 0);
  }
}

TEST_F(MapOfTaggedObjectsTest, ANewStorageIsEmpty) {
  MapOfTaggedObjects storage;
  EXPECT_EQ(storage.componentCount(), 0);
  EXPECT_EQ(storage.findComponent(0), nullptr);
  EXPECT_EQ(storage.iterate().next(), nullptr);
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, TraversalIsInAscendingSignedTagOrderWhateverTheOrderOfAdding) {
  // All six orders of three tags. The negative tag matters: compared as unsigned, -3 would come
  // last instead of first.
  const std::vector<int> orders[] = {{7, -3, 0}, {-3, 0, 7}, {0, 7, -3}, {7, 0, -3}, {-3, 7, 0}, {0, -3, 7}};
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    // Declared before the storage so that it is destroyed after it; the storage deletes its
    // objects on destruction, and they still report to this ledger.
    Ledger ledger;
    MapOfTaggedObjects storage;
    for (int tag : order) EXPECT_TRUE(storage.addComponent(new Counted(tag, ledger)));
    EXPECT_EQ(storage.componentCount(), 3);
    TaggedObjectIter& it = storage.iterate();
    for (int expected : {-3, 0, 7}) {
      TaggedObject* object = it.next();
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->getTag(), expected);
    }
    // Calling next() past the end is allowed and neither wraps round nor restarts.
    for (int again = 0; again < 5; ++again) EXPECT_EQ(it.next(), nullptr);
    EXPECT_TRUE(errors.calls().empty());
  }
}

TEST_F(MapOfTaggedObjectsTest, ExtremeTagsAreOrderedAsSignedIntegers) {
  Ledger ledger;
  MapOfTaggedObjects storage;
  // The extremes would expose an ordering based on subtraction, since INT_MIN - 1 overflows an
  // int.
  for (int tag : {INT_MAX, 0, INT_MIN, -1, 1}) ASSERT_TRUE(storage.addComponent(new Counted(tag, ledger)));
  EXPECT_EQ(traversal(storage), (std::vector<int>{INT_MIN, -1, 0, 1, INT_MAX}));
  EXPECT_EQ(storage.findComponent(INT_MIN)->getTag(), INT_MIN);
  EXPECT_EQ(storage.findComponent(INT_MAX)->getTag(), INT_MAX);
}

TEST_F(MapOfTaggedObjectsTest, AddingAnExistingTagIsRefusedAndLeavesTheObjectWithTheCaller) {
  const int tags[] = {5, -5, 0, INT_MIN, INT_MAX};
  for (int tag : tags) {
    SCOPED_TRACE(tag);
    Ledger ledger;
    {
      // The inner block ends the storage's life before the ledger is checked, so the count of zero
      // below covers the storage's own deletions too.
      MapOfTaggedObjects storage;
      auto* first = new Counted(tag, ledger);
      ASSERT_TRUE(storage.addComponent(first));
      // A neighbour with a different tag, so that the refusal happens in a storage with other
      // entries: tag 5 gets neighbour 0, and tag 0 gets neighbour 1. The count stays at 2 from
      // here on.
      ASSERT_TRUE(storage.addComponent(new Counted(tag == 0 ? 1 : 0, ledger)));
      errors.clear();

      // The unique_ptr keeps ownership and only lends the pointer. That works because the add is
      // refused; had the storage taken the object, it would be deleted twice.
      auto second = std::make_unique<Counted>(tag, ledger);
      EXPECT_FALSE(storage.addComponent(second.get()));
      EXPECT_EQ(errors.calls(), message(duplicateText, tag));
      EXPECT_EQ(storage.componentCount(), 2);
      EXPECT_EQ(storage.findComponent(tag), first);

      // The same object again is refused as well; it is held once and deleted once.
      errors.clear();
      // The tag alone decides, so offering the very pointer already stored is a duplicate like any
      // other.
      EXPECT_FALSE(storage.addComponent(first));
      EXPECT_EQ(errors.calls(), message(duplicateText, tag));
      EXPECT_EQ(storage.componentCount(), 2);

      // Checked before the reset, to show that the refusal itself did not delete the object.
      EXPECT_TRUE(ledger.isAlive(second->getSerial()));
      second.reset();
      EXPECT_TRUE(ledger.isAlive(first->getSerial()));
    }
    EXPECT_EQ(ledger.alive(), 0);
    EXPECT_TRUE(ledger.noneDestroyedTwice());
  }
}

TEST_F(MapOfTaggedObjectsTest, AddingNullIsRefusedSilently) {
  Ledger ledger;
  MapOfTaggedObjects storage;
  EXPECT_FALSE(storage.addComponent(nullptr));
  EXPECT_EQ(storage.componentCount(), 0);
  ASSERT_TRUE(storage.addComponent(new Counted(3, ledger)));
  // Repeated with an entry present, to show that a null neither disturbs the content nor counts as
  // an entry.
  EXPECT_FALSE(storage.addComponent(nullptr));
  EXPECT_EQ(storage.componentCount(), 1);
  EXPECT_EQ(traversal(storage), std::vector<int>{3});
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, RemovingAndFindingAbsentTagsGiveNullWithoutMessage) {
  Ledger ledger;
  MapOfTaggedObjects storage;
  // Several of these lie next to the tags added below. A lookup that took the nearest tag at or
  // above the one asked for, without checking for equality, would return object 2 for tag 1.
  const int absent[] = {0, 1, -1, 4, INT_MIN, INT_MAX};
  for (int tag : absent) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(storage.removeComponent(tag), nullptr);
    EXPECT_EQ(storage.findComponent(tag), nullptr);
  }
  for (int tag : {-2, 2, 3}) ASSERT_TRUE(storage.addComponent(new Counted(tag, ledger)));
  for (int tag : absent) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(storage.removeComponent(tag), nullptr);
    EXPECT_EQ(storage.findComponent(tag), nullptr);
  }
  EXPECT_EQ(storage.componentCount(), 3);
  EXPECT_EQ(ledger.alive(), 3);
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, RemovingHandsTheLiveObjectBackAndForgetsIt) {
  Ledger ledger;
  // Held by pointer so that the storage can be destroyed in the middle of the test, while the
  // removed object and the ledger live on.
  auto storage = std::make_unique<MapOfTaggedObjects>();
  // Plain pointers for comparison only; ownership passes to the storage with each successful add.
  std::vector<Counted*> objects;
  for (int tag : {4, -8, 15}) {
    objects.push_back(new Counted(tag, ledger));
    ASSERT_TRUE(storage->addComponent(objects.back()));
  }

  // Ownership comes back to the caller here, so the test has to delete this object itself at the
  // end.
  TaggedObject* removed = storage->removeComponent(-8);
  EXPECT_EQ(removed, objects[1]);
  EXPECT_TRUE(ledger.isAlive(objects[1]->getSerial()));
  EXPECT_EQ(storage->componentCount(), 2);
  EXPECT_EQ(storage->findComponent(-8), nullptr);
  // A second removal of the same tag finds nothing, so the object cannot be handed out twice.
  EXPECT_EQ(storage->removeComponent(-8), nullptr);
  EXPECT_EQ(traversal(*storage), (std::vector<int>{4, 15}));

  // The tag is free again.
  auto* replacement = new Counted(-8, ledger);
  EXPECT_TRUE(storage->addComponent(replacement));
  EXPECT_EQ(storage->findComponent(-8), replacement);
  EXPECT_TRUE(errors.calls().empty());

  // Destroying the storage deletes what it holds and not what it handed back.
  storage.reset();
  // Four objects were made: 4, -8, 15 and the replacement. The storage deleted three, and the
  // removed one is left.
  EXPECT_EQ(ledger.alive(), 1);
  EXPECT_TRUE(ledger.isAlive(objects[1]->getSerial()));
  delete removed;
  EXPECT_EQ(ledger.alive(), 0);
  EXPECT_TRUE(ledger.noneDestroyedTwice());
}

TEST_F(MapOfTaggedObjectsTest, FindLendsTheStoredObject) {
  Ledger ledger;
  MapOfTaggedObjects storage;
  auto* object = new Counted(11, ledger);
  ASSERT_TRUE(storage.addComponent(object));
  EXPECT_EQ(storage.findComponent(11), object);
  // Finding is repeatable because it transfers nothing: the object stays in the storage, which
  // still deletes it.
  EXPECT_EQ(storage.findComponent(11), object);
  EXPECT_EQ(storage.componentCount(), 1);
  EXPECT_TRUE(ledger.isAlive(object->getSerial()));
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, ClearWithoutDeletionEmptiesAndDeletesNothing) {
  Ledger ledger;
  // Outlives the storage and owns the objects throughout, while the storage holds the same
  // pointers. The storage must therefore let go of them through clear(false) before it is
  // destroyed, or both would delete them.
  std::vector<std::unique_ptr<Counted>> mine;
  {
    MapOfTaggedObjects storage;
    for (int tag : {2, -1, 9}) {
      mine.push_back(std::make_unique<Counted>(tag, ledger));
      ASSERT_TRUE(storage.addComponent(mine.back().get()));
    }
    storage.clear(false);
    EXPECT_EQ(storage.componentCount(), 0);
    EXPECT_EQ(storage.findComponent(2), nullptr);
    EXPECT_EQ(storage.iterate().next(), nullptr);
    // The entries are gone, but all three objects are alive.
    EXPECT_EQ(ledger.alive(), 3);

    // Still usable, with the same tags.
    ASSERT_TRUE(storage.addComponent(new Counted(2, ledger)));
    EXPECT_EQ(storage.componentCount(), 1);
  }
  // Only the object added after the clear was the storage's to delete.
  EXPECT_EQ(ledger.destroyedTags, std::vector<int>{2});
  // These three are the objects in mine, untouched by the storage's destruction.
  EXPECT_EQ(ledger.alive(), 3);
  mine.clear();
  EXPECT_EQ(ledger.alive(), 0);
  EXPECT_TRUE(ledger.noneDestroyedTwice());
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, ClearWithDeletionDeletesEveryObjectInAscendingTagOrder) {
  Ledger ledger;
  {
    MapOfTaggedObjects storage;
    // Added out of order, so that the deletion order below can only come from the tags and not
    // from the sequence of adding.
    for (int tag : {30, -7, 0, 12, -100}) ASSERT_TRUE(storage.addComponent(new Counted(tag, ledger)));
    storage.clear(true);
    EXPECT_EQ(ledger.destroyedTags, (std::vector<int>{-100, -7, 0, 12, 30}));
    EXPECT_EQ(ledger.alive(), 0);
    EXPECT_EQ(storage.componentCount(), 0);
    EXPECT_EQ(storage.iterate().next(), nullptr);

    // Clearing an empty storage is harmless: the list of destroyed tags stays at five.
    storage.clear(true);
    EXPECT_EQ(ledger.destroyedTags.size(), 5u);
  }
  // Nothing deleted a second time when the storage goes.
  EXPECT_EQ(ledger.destroyedTags.size(), 5u);
  EXPECT_TRUE(ledger.noneDestroyedTwice());
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, DestructionDeletesWhatIsStillHeldInAscendingTagOrder) {
  Ledger ledger;
  auto* storage = new MapOfTaggedObjects;
  for (int tag : {5, -5, 50, 0}) ASSERT_TRUE(storage->addComponent(new Counted(tag, ledger)));
  // The removed object is deleted by the caller and recorded in the ledger as 50. The record is
  // then emptied, so that the next comparison shows only what the destructor deletes.
  delete storage->removeComponent(50);
  ASSERT_EQ(ledger.destroyedTags, std::vector<int>{50});
  ledger.destroyedTags.clear();

  // Through the abstract interface, as a host deletes it.
  TaggedObjectStorage* asStorage = storage;
  // Deleting through the base type relies on a virtual destructor; without one the behaviour would
  // be undefined and the held objects might never be deleted.
  delete asStorage;
  EXPECT_EQ(ledger.destroyedTags, (std::vector<int>{-5, 0, 5}));
  EXPECT_EQ(ledger.alive(), 0);
  EXPECT_TRUE(ledger.noneDestroyedTwice());
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, EmptyCopyIsANewIndependentEmptyStorage) {
  Ledger ledger;
  auto original = std::make_unique<MapOfTaggedObjects>();
  for (int tag : {1, 2, 3}) ASSERT_TRUE(original->addComponent(new Counted(tag, ledger)));

  // The caller owns the new storage, hence the unique_ptr.
  std::unique_ptr<TaggedObjectStorage> copy(original->emptyCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), original.get());
  // The copy has the same concrete type as the original although it is returned as the abstract
  // one.
  EXPECT_NE(dynamic_cast<MapOfTaggedObjects*>(copy.get()), nullptr);
  EXPECT_EQ(copy->componentCount(), 0);
  EXPECT_EQ(copy->findComponent(1), nullptr);
  EXPECT_EQ(copy->iterate().next(), nullptr);
  // Each storage has an iterator of its own, so a traversal of one does not restart a traversal of
  // the other.
  EXPECT_NE(&copy->iterate(), &original->iterate());

  // The same tags go into either without touching the other.
  ASSERT_TRUE(copy->addComponent(new Counted(2, ledger)));
  ASSERT_TRUE(copy->addComponent(new Counted(9, ledger)));
  EXPECT_EQ(original->componentCount(), 3);
  EXPECT_EQ(original->findComponent(9), nullptr);
  // Both hold tag 2, but as two separate objects; tags have to be unique only within one storage.
  EXPECT_NE(original->findComponent(2), copy->findComponent(2));
  EXPECT_EQ(traversal(*original), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(traversal(*copy), (std::vector<int>{2, 9}));

  // Each deletes only its own objects.
  copy.reset();
  // Had the two shared any entries, tags 1 or 3 would appear here, or 2 would appear twice.
  EXPECT_EQ(ledger.destroyedTags, (std::vector<int>{2, 9}));
  EXPECT_EQ(original->componentCount(), 3);
  EXPECT_EQ(traversal(*original), (std::vector<int>{1, 2, 3}));
  original.reset();
  EXPECT_EQ(ledger.alive(), 0);
  EXPECT_TRUE(ledger.noneDestroyedTwice());
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, EmptyCopyOfAnEmptyCopyIsEmptyToo) {
  MapOfTaggedObjects original;
  std::unique_ptr<TaggedObjectStorage> copy(original.emptyCopy());
  // This call goes through the abstract interface, so a caller needs no knowledge of the concrete
  // type to make another empty storage.
  std::unique_ptr<TaggedObjectStorage> copyOfCopy(copy->emptyCopy());
  EXPECT_EQ(copyOfCopy->componentCount(), 0);
  EXPECT_EQ(copyOfCopy->iterate().next(), nullptr);
}

TEST_F(MapOfTaggedObjectsTest, DescribeCallsEachObjectInTagOrderAndWritesNothingItself) {
  // Zero, positive and negative values, since the storage passes the flag on unchanged and does
  // not interpret it.
  const int flags[] = {0, 1, -2, 2};
  for (int flag : flags) {
    SCOPED_TRACE(flag);
    Ledger ledger;
    MapOfTaggedObjects storage;
    for (int tag : {8, -4, 0}) ASSERT_TRUE(storage.addComponent(new Counted(tag, ledger)));
    zdx::CapturingStream out;
    storage.describe(out, flag);
    // The whole list of calls is compared, so a heading, separator or count written by the storage
    // itself would fail here.
    EXPECT_EQ(out.calls(), (std::vector<zdx::StreamCall>{writeText(Counted::descriptionOf(-4, flag)),
                                                         writeText(Counted::descriptionOf(0, flag)),
                                                         writeText(Counted::descriptionOf(8, flag))}));
    // The ledger notes the tag, the flag and the stream's address for each call, which shows that
    // the objects write straight to the caller's stream and not to an intermediate one.
    EXPECT_EQ(ledger.descriptions,
              (std::vector<Ledger::Description>{{-4, flag, &out}, {0, flag, &out}, {8, flag, &out}}));
    EXPECT_EQ(storage.componentCount(), 3);
    EXPECT_TRUE(errors.calls().empty());
  }
}

TEST_F(MapOfTaggedObjectsTest, DescribeOfAnEmptyStorageWritesNothing) {
  MapOfTaggedObjects storage;
  zdx::CapturingStream out;
  storage.describe(out, 0);
  storage.describe(out, 1);
  EXPECT_TRUE(out.calls().empty());
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, EachMessageIsOneChainOfWrites) {
  Ledger ledger;
  MapOfTaggedObjects storage;
  ASSERT_TRUE(storage.addComponent(new Counted(-12, ledger)));
  // Lives on the stack, so it must be refused each time it is offered: a storage that accepted it
  // would later call delete on it.
  Counted duplicate(-12, ledger);

  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // storage and the duplicate are passed in as arguments.
    void (*provoke)(MapOfTaggedObjects&, Counted&);
    std::string text;
    int number;
  };
  const Row rows[] = {
      {"setSize", [](MapOfTaggedObjects& s, Counted&) { EXPECT_EQ(s.setSize(178956971), -1); },
       "MapOfTaggedObjects::setSize - failed as map stl has a max size of ", 178956970},
      {"addComponent", [](MapOfTaggedObjects& s, Counted& d) { EXPECT_FALSE(s.addComponent(&d)); }, duplicateText,
       -12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each write on a link returns the next link, so the link number shows the position in the
    // chain. Text, number and line feed must land on links 0, 1 and 2. Code that went back to the
    // bound stream for each write would put all three on link 0.
    ChainedStream chain;
    // Takes the place of the fixture's binding for this row only, which is why errors is still
    // empty after the loop.
    const BoundErrorStream boundChain(chain);
    row.provoke(storage, duplicate);
    EXPECT_EQ(chain.link(0).calls(), std::vector<zdx::StreamCall>{writeText(row.text)});
    EXPECT_EQ(chain.link(1).calls(), std::vector<zdx::StreamCall>{tagged_test::writeInt(row.number)});
    EXPECT_EQ(chain.link(2).calls(), std::vector<zdx::StreamCall>{writeText("\n")});
    // Nothing may follow the line feed, so a message is exactly three writes.
    EXPECT_TRUE(chain.link(3).calls().empty());
  }
  EXPECT_TRUE(errors.calls().empty());
}

TEST_F(MapOfTaggedObjectsTest, MessagesGoToStandardErrorWhileNoStreamIsBound) {
  // Undoes the fixture's binding for this test, so the messages have no stream to go to and fall
  // back to standard error.
  plenarix::bindErrorStream(nullptr);
  Ledger ledger;
  MapOfTaggedObjects storage;
  ASSERT_TRUE(storage.addComponent(new Counted(6, ledger)));
  Counted duplicate(6, ledger);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(storage.addComponent(&duplicate));
  EXPECT_EQ(storage.setSize(178956971), -1);
  // Reading the captured text also ends the capture. Both messages arrive in the order they were
  // provoked, with their numbers in plain decimal and a line feed after each.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(duplicateText) + "6\n" +
                "MapOfTaggedObjects::setSize - failed as map stl has a max size of 178956970\n");
}

}  // namespace
