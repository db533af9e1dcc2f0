// A long random sequence of operations on a MapOfTaggedObjects, checked step by step against a
// plain model built on std::map: every result, every message, every destruction.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "tagged/MapOfTaggedObjects.h"
#include "tagged/TaggedObjectIter.h"
#include "TaggedTestSupport.h"

namespace {

using tagged_test::Counted;
using tagged_test::Ledger;
using tagged_test::message;
using tagged_test::writeText;

// What the storage should hold, and where its one traversal should stand.
struct Model {
  std::map<int, Counted*> entries;
  bool traversalStarted = false;
  // The tag that next() returns next; empty at the end.
  std::optional<int> position;

  std::optional<int> tagAfter(int tag) const {
    const auto entry = entries.upper_bound(tag);
    if (entry == entries.end()) return std::nullopt;
    return entry->first;
  }
  std::optional<int> firstTag() const {
    if (entries.empty()) return std::nullopt;
    return entries.begin()->first;
  }
};

enum Operation { add, addNull, remove, find, count, iterate, step, clearKeep, clearDelete, setSize, describe };

TEST(MapOfTaggedObjectsModel, LongRandomSequenceAgreesWithAPlainOrderedMap) {
  zdx::CapturingStream errors;
  const tagged_test::BoundErrorStream bound(errors);

  Ledger ledger;
  std::mt19937 random(20240611u);
  // A narrow tag range, so that duplicates, removals of present tags and lookups of absent ones
  // are all frequent.
  std::uniform_int_distribution<int> tagOf(-40, 40);
  std::uniform_int_distribution<int> sizeOf(178956960, 178956980);
  std::uniform_int_distribution<int> burstOf(1, 20);
  // Weights per operation, in the order of the enumeration. Clearing is rare (about once in a
  // thousand operations) so that the storage fills to where adds and removes balance.
  std::discrete_distribution<int> operationOf({30, 2, 20, 15, 5, 4, 15, 0.05, 0.05, 2, 2});

  Model model;
  TaggedObjectIter* iterator = nullptr;
  int metAdds = 0, metRemoves = 0, metSteps = 0, metDuplicates = 0, metClears = 0, metEnds = 0;

  {
    MapOfTaggedObjects storage;
    for (int i = 0; i < 20000; ++i) {
      const auto operation = static_cast<Operation>(operationOf(random));
      SCOPED_TRACE("operation " + std::to_string(i) + " kind " + std::to_string(operation));
      errors.clear();
      std::vector<zdx::StreamCall> expectedErrors;

      switch (operation) {
        case add: {
          const int tag = tagOf(random);
          auto* object = new Counted(tag, ledger);
          const bool expected = model.entries.count(tag) == 0;
          ASSERT_EQ(storage.addComponent(object), expected);
          if (expected) {
            model.entries.emplace(tag, object);
            ++metAdds;
          } else {
            expectedErrors = message(
                "MapOfTaggedObjects::addComponent - not adding as one with similar tag exists, tag: ", tag);
            ASSERT_TRUE(ledger.isAlive(object->getSerial()));
            delete object;
            ++metDuplicates;
          }
          break;
        }
        case addNull:
          ASSERT_FALSE(storage.addComponent(nullptr));
          break;
        case remove: {
          const int tag = tagOf(random);
          const auto entry = model.entries.find(tag);
          Counted* expected = entry == model.entries.end() ? nullptr : entry->second;
          TaggedObject* removed = storage.removeComponent(tag);
          ASSERT_EQ(removed, expected);
          if (expected != nullptr) {
            ASSERT_TRUE(ledger.isAlive(expected->getSerial()));
            if (model.position == tag) model.position = model.tagAfter(tag);
            model.entries.erase(entry);
            delete removed;
            ++metRemoves;
          }
          break;
        }
        case find: {
          const int tag = tagOf(random);
          const auto entry = model.entries.find(tag);
          ASSERT_EQ(storage.findComponent(tag), entry == model.entries.end() ? nullptr : entry->second);
          break;
        }
        case count:
          ASSERT_EQ(storage.componentCount(), static_cast<int>(model.entries.size()));
          break;
        case iterate: {
          TaggedObjectIter& it = storage.iterate();
          ASSERT_TRUE(iterator == nullptr || iterator == &it);
          iterator = &it;
          model.traversalStarted = true;
          model.position = model.firstTag();
          break;
        }
        case step: {
          // A burst of next() calls, long enough at times to run past the end.
          if (!model.traversalStarted) break;
          const int burst = burstOf(random);
          for (int j = 0; j < burst; ++j) {
            TaggedObject* expected = nullptr;
            if (model.position) {
              expected = model.entries.at(*model.position);
              model.position = model.tagAfter(*model.position);
              ++metSteps;
            } else {
              ++metEnds;
            }
            ASSERT_EQ(iterator->next(), expected);
          }
          break;
        }
        case clearKeep: {
          const int destroyedBefore = static_cast<int>(ledger.destroyedTags.size());
          storage.clear(false);
          ASSERT_EQ(static_cast<int>(ledger.destroyedTags.size()), destroyedBefore);
          // The objects are the caller's again.
          for (const auto& entry : model.entries) delete entry.second;
          model.entries.clear();
          model.position.reset();
          ++metClears;
          break;
        }
        case clearDelete: {
          std::vector<int> expectedOrder;
          for (const auto& entry : model.entries) expectedOrder.push_back(entry.first);
          ledger.destroyedTags.clear();
          storage.clear(true);
          ASSERT_EQ(ledger.destroyedTags, expectedOrder);
          model.entries.clear();
          model.position.reset();
          ++metClears;
          break;
        }
        case setSize: {
          const int size = sizeOf(random);
          const bool accepted = size <= 178956970;
          ASSERT_EQ(storage.setSize(size), accepted ? 0 : -1);
          if (!accepted)
            expectedErrors = message("MapOfTaggedObjects::setSize - failed as map stl has a max size of ",
                                     178956970);
          break;
        }
        case describe: {
          zdx::CapturingStream out;
          const int flag = tagOf(random);
          std::vector<zdx::StreamCall> expected;
          for (const auto& entry : model.entries)
            expected.push_back(writeText(Counted::descriptionOf(entry.first, flag)));
          storage.describe(out, flag);
          ASSERT_EQ(out.calls(), expected);
          break;
        }
      }

      ASSERT_EQ(errors.calls(), expectedErrors);
      // Ownership: exactly the objects the model says the storage holds are alive.
      ASSERT_EQ(ledger.alive(), static_cast<int>(model.entries.size()));
      ASSERT_TRUE(ledger.noneDestroyedTwice());
    }

    // A last full comparison of content and order.
    std::vector<TaggedObject*> traversal;
    TaggedObjectIter& it = storage.iterate();
    for (TaggedObject* object = it.next(); object != nullptr; object = it.next()) traversal.push_back(object);
    std::vector<TaggedObject*> expected;
    for (const auto& entry : model.entries) expected.push_back(entry.second);
    ASSERT_EQ(traversal, expected);

    ledger.destroyedTags.clear();
  }

  // The storage's destruction deleted what it still held, in ascending tag order.
  std::vector<int> expectedOrder;
  for (const auto& entry : model.entries) expectedOrder.push_back(entry.first);
  EXPECT_EQ(ledger.destroyedTags, expectedOrder);
  EXPECT_EQ(ledger.alive(), 0);
  EXPECT_TRUE(ledger.noneDestroyedTwice());

  // The sequence really exercised each kind of result.
  EXPECT_GT(metAdds, 1000);
  EXPECT_GT(metRemoves, 1000);
  EXPECT_GT(metDuplicates, 1000);
  EXPECT_GT(metSteps, 1000);
  EXPECT_GT(metEnds, 1000);
  EXPECT_GT(metClears, 5);
}

}  // namespace
