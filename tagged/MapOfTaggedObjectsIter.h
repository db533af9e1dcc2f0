// The iterator of a MapOfTaggedObjects: walks its map in ascending tag order.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "tagged/NodePool.h"
#include "tagged/TaggedObjectIter.h"

class MapOfTaggedObjectsIter : public TaggedObjectIter {
 public:
  // The nodes come from the owning storage's own pool (see NodePool.h).
  using Map =
      std::map<int, TaggedObject*, std::less<int>, plenarix::NodeAllocator<std::pair<const int, TaggedObject*>>>;

  // Bound to `map` for its whole life; the map must outlive the iterator. Until the first restart
  // the iterator stands at the end, so next() returns null.
  explicit MapOfTaggedObjectsIter(Map& map);

  void restart() override;
  TaggedObject* next() override;

 private:
  friend class MapOfTaggedObjects;

  // Called by the owning storage just before the entry at `erased` leaves the map, so that the
  // position never refers to an entry that no longer exists.
  void entryErasing(Map::iterator erased);
  // Called by the owning storage when the map is emptied.
  void mapCleared();

  Map& map;
  // The entry that next() returns next, or the map's end.
  Map::iterator position;
};
