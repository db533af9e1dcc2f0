// A traversal over the objects of a tagged object storage.
#pragma once

class TaggedObject;

// The order of the virtual operations is the host's interface: operations are only ever appended.
class TaggedObjectIter {
 public:
  TaggedObjectIter() = default;
  TaggedObjectIter(const TaggedObjectIter&) = delete;
  TaggedObjectIter& operator=(const TaggedObjectIter&) = delete;
  virtual ~TaggedObjectIter() = default;

  // Goes back to the first object of the traversal.
  virtual void restart() = 0;
  // The next object (lent, not handed over), or null at the end, and null again on every call
  // after that until the next restart.
  virtual TaggedObject* next() = 0;
};
