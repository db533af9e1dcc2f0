#include "tagged/MapOfTaggedObjects.h"

#include <new>
#include <tuple>

#include "boundary/services/ErrorStream.h"
#include "section/bases/TaggedObject.h"

MapOfTaggedObjects::MapOfTaggedObjects()
    : nodes(), objects(MapOfTaggedObjectsIter::Map::allocator_type(nodes)), iterator(objects) {}

MapOfTaggedObjects::~MapOfTaggedObjects() { deleteAllObjects(); }

int MapOfTaggedObjects::setSize(int size) {
  if (size > maxSize) {
    plenarix::errorStream()
        .write("MapOfTaggedObjects::setSize - failed as map stl has a max size of ")
        .write(maxSize)
        .write("\n");
    return -1;
  }
  return 0;
}

bool MapOfTaggedObjects::addComponent(TaggedObject* object) {
  // The map never holds null, so that every lookup, traversal and deletion can use what it finds.
  if (object == nullptr) return false;

  const int tag = object->getTag();
  // One search both refuses a present tag and places a new entry.
  // A node the pool cannot obtain is an object not added: nothing thrown leaves the storage.
  MapOfTaggedObjectsIter::Map::iterator entry;
  bool inserted = false;
  try {
    std::tie(entry, inserted) = objects.try_emplace(tag, object);
  } catch (...) {
    plenarix::errorStream()
        .write("MapOfTaggedObjects::addComponent - out of memory adding object with tag : ")
        .write(tag)
        .write("\n");
    return false;
  }
  if (!inserted) {
    plenarix::errorStream()
        .write("MapOfTaggedObjects::addComponent - not adding as one with similar tag exists, tag: ")
        .write(tag)
        .write("\n");
    return false;
  }
  // The ordered map places every entry it inserts; the lookup the insertion answered is the
  // confirmation that the object can be found again under its tag.
  if (entry == objects.end() || entry->second != object) {
    plenarix::errorStream()
        .write("MapOfTaggedObjects::addComponent - map STL failed to add object with tag : ")
        .write(tag)
        .write("\n");
    return false;
  }
  return true;
}

TaggedObject* MapOfTaggedObjects::removeComponent(int tag) {
  const auto entry = objects.find(tag);
  if (entry == objects.end()) return nullptr;

  TaggedObject* const object = entry->second;
  iterator.entryErasing(entry);
  // Erasing the entry found removes exactly one (the map holds at most one per tag) without a
  // second search; the count check stays for a map that would break that rule.
  const auto countBefore = objects.size();
  objects.erase(entry);
  if (countBefore - objects.size() != 1) {
    plenarix::errorStream()
        .write("MapOfTaggedObjects::removeComponent - map STL failed to remove object with tag ")
        .write(tag)
        .write("\n");
    return nullptr;
  }
  return object;
}

int MapOfTaggedObjects::componentCount() const { return static_cast<int>(objects.size()); }

// The search loop is a handful of instructions run once per tree level. The function starts on a
// cache line of its own, so that where the loop falls (and whether it straddles two lines of code)
// does not shift with the code placed before it: in a small map, where a lookup costs little more
// than its branches, that placement alone moves the cost by several percent.
[[gnu::aligned(64)]] TaggedObject* MapOfTaggedObjects::findComponent(int tag) {
  const auto entry = objects.find(tag);
  return entry == objects.end() ? nullptr : entry->second;
}

TaggedObjectIter& MapOfTaggedObjects::iterate() {
  iterator.restart();
  return iterator;
}

TaggedObjectStorage* MapOfTaggedObjects::emptyCopy() { return new (std::nothrow) MapOfTaggedObjects(); }

void MapOfTaggedObjects::clear(bool deleteObjects) {
  if (deleteObjects) deleteAllObjects();
  objects.clear();
  iterator.mapCleared();
}

void MapOfTaggedObjects::describe(OutputStream& stream, int flag) {
  for (const auto& entry : objects) entry.second->describe(stream, flag);
}

void MapOfTaggedObjects::deleteAllObjects() {
  // Ascending tag order. The entries stay until the caller removes them.
  for (const auto& entry : objects) delete entry.second;
}
