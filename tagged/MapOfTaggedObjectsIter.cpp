#include "tagged/MapOfTaggedObjectsIter.h"

MapOfTaggedObjectsIter::MapOfTaggedObjectsIter(Map& traversed) : map(traversed), position(traversed.end()) {}

void MapOfTaggedObjectsIter::restart() { position = map.begin(); }

// Called once per object of a traversal; started on a cache line of its own for the same reason as
// MapOfTaggedObjects::findComponent.
[[gnu::aligned(64)]] TaggedObject* MapOfTaggedObjectsIter::next() {
  if (position == map.end()) return nullptr;
  TaggedObject* object = position->second;
  ++position;
  return object;
}

void MapOfTaggedObjectsIter::entryErasing(Map::iterator erased) {
  // The traversal goes on with the entry after the one removed, as if it had never been there.
  if (position == erased) ++position;
}

void MapOfTaggedObjectsIter::mapCleared() { position = map.end(); }
