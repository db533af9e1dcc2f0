// A container of tagged objects, keyed by their integer tag.
#pragma once

class OutputStream;
class TaggedObject;
class TaggedObjectIter;

// The order of the virtual operations is the host's interface: operations are only ever appended.
//
// Ownership: an object accepted by addComponent belongs to the storage until removeComponent hands
// it back; the storage deletes what it still holds when it is destroyed or cleared with deletion.
// findComponent and traversal only lend objects.
class TaggedObjectStorage {
 public:
  TaggedObjectStorage() = default;
  TaggedObjectStorage(const TaggedObjectStorage&) = delete;
  TaggedObjectStorage& operator=(const TaggedObjectStorage&) = delete;
  virtual ~TaggedObjectStorage() = default;

  // A hint of the number of objects to come; 0 when acceptable, -1 when above the storage's limit.
  virtual int setSize(int size) = 0;
  // true when the object was taken in (it then belongs to the storage); false leaves it with the
  // caller.
  virtual bool addComponent(TaggedObject* object) = 0;
  // The object stored under `tag`, handed back to the caller and no longer held; null if none.
  virtual TaggedObject* removeComponent(int tag) = 0;
  virtual int componentCount() const = 0;
  // The object stored under `tag`, still owned by the storage; null if none.
  virtual TaggedObject* findComponent(int tag) = 0;
  // The storage's one iterator, restarted at the smallest tag. Every call returns the same
  // iterator, so a second call restarts any traversal in progress.
  virtual TaggedObjectIter& iterate() = 0;
  // A new, empty storage of the same kind, owned by the caller.
  virtual TaggedObjectStorage* emptyCopy() = 0;
  // Removes every entry, deleting the objects first when deleteObjects is true.
  virtual void clear(bool deleteObjects) = 0;
  // Describes every stored object to `stream`, in ascending tag order, with the same flag.
  virtual void describe(OutputStream& stream, int flag) = 0;
};
