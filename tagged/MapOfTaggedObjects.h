// Tagged object storage on an ordered map: logarithmic lookup, insertion and removal by tag, and
// traversal in ascending tag order (tags compared as signed integers).
#pragma once

#include <map>

#include "tagged/MapOfTaggedObjectsIter.h"
#include "tagged/NodePool.h"
#include "tagged/TaggedObjectStorage.h"

// Warning: owns the objects it holds. Destruction and clear(true) delete them, through their
// virtual destructors, in ascending tag order. At most one entry per tag, and never a null one.
class MapOfTaggedObjects : public TaggedObjectStorage {
 public:
  // The largest size that setSize accepts.
  static constexpr int maxSize = 178956970;

  MapOfTaggedObjects();
  ~MapOfTaggedObjects() override;

  // Reserves nothing: only tests the size against maxSize (with a message when above it).
  int setSize(int size) override;
  // Refuses null (no message) and a tag already present (with a message).
  bool addComponent(TaggedObject* object) override;
  // A missing tag is no error: null, no message. The object is never deleted here.
  TaggedObject* removeComponent(int tag) override;
  int componentCount() const override;
  TaggedObject* findComponent(int tag) override;
  TaggedObjectIter& iterate() override;
  TaggedObjectStorage* emptyCopy() override;
  void clear(bool deleteObjects) override;
  // Writes nothing of its own; an empty storage writes nothing at all.
  void describe(OutputStream& stream, int flag) override;

 private:
  void deleteAllObjects();

  // The pool of the map's nodes comes before the map, which gives its nodes back to it when it is
  // destroyed; the map comes before the iterator, which is bound to it at construction.
  plenarix::NodePool nodes;
  MapOfTaggedObjectsIter::Map objects;
  MapOfTaggedObjectsIter iterator;
};
