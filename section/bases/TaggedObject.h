// An object known by an integer tag: the first view of every section, and what the tag-keyed
// storage holds.
#pragma once

class OutputStream;

// The order of the virtual operations is the host's interface.
class TaggedObject {
 public:
  explicit TaggedObject(int objectTag) : tag(objectTag) {}
  virtual ~TaggedObject() = default;
  // Writes a readable description of the object to `stream`.
  virtual void describe(OutputStream& stream, int flag) = 0;

  int getTag() const { return tag; }

 protected:
  void setTag(int newTag) { tag = newTag; }

 private:
  int tag;
};
