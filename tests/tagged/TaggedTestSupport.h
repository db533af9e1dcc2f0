// Test helpers for the tagged object storage: objects that keep a ledger of their own lives, the
// expected calls of a message, and a stream that shows whether a message is one chain of writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "boundary/services/HostServices.h"
#include "host/testing/CapturingStream.h"
#include "section/bases/TaggedObject.h"

namespace tagged_test {

inline zdx::StreamCall writeText(const std::string& text) { return {"write", {"text", text}}; }
inline zdx::StreamCall writeInt(int value) { return {"write", {"int", std::to_string(value)}}; }

// The calls of one message: the text, the number with the int write, the line end.
inline std::vector<zdx::StreamCall> message(const std::string& text, int number) {
  return {writeText(text), writeInt(number), writeText("\n")};
}

// Binds a stream as the library's error stream for its own lifetime, then restores the binding
// that was there before.
class BoundErrorStream {
 public:
  explicit BoundErrorStream(OutputStream& stream) : previous(plenarix::bindErrorStream(&stream)) {}
  BoundErrorStream(const BoundErrorStream&) = delete;
  BoundErrorStream& operator=(const BoundErrorStream&) = delete;
  ~BoundErrorStream() { plenarix::bindErrorStream(previous); }

 private:
  OutputStream* previous;
};

// A capturing stream whose writes return the next link of a chain instead of itself, each link
// recording its own calls: a message written as one chain, each piece on the stream that the
// previous write returned, leaves its n-th piece on link n.
class ChainedStream : public zdx::CapturingStream {
 public:
  ChainedStream() = default;
  ChainedStream(const ChainedStream&) = delete;
  ChainedStream& operator=(const ChainedStream&) = delete;

  // Link 0 is this stream itself.
  ChainedStream& link(int n) { return n == 0 ? *this : following().link(n - 1); }

  OutputStream& write(const char* bytes, int count) override {
    CapturingStream::write(bytes, count);
    return following();
  }
  OutputStream& write(double value) override {
    CapturingStream::write(value);
    return following();
  }
  OutputStream& write(int value) override {
    CapturingStream::write(value);
    return following();
  }
  OutputStream& write(const void* address) override {
    CapturingStream::write(address);
    return following();
  }
  OutputStream& write(const char* text) override {
    CapturingStream::write(text);
    return following();
  }

 private:
  ChainedStream& following() {
    if (!next) next = std::make_unique<ChainedStream>();
    return *next;
  }

  std::unique_ptr<ChainedStream> next;
};

// What happened to every Counted object of one test. Declare it before any storage, so that it
// outlives the objects the storage deletes.
struct Ledger {
  struct Description {
    int tag;
    int flag;
    const OutputStream* stream;
    bool operator==(const Description&) const = default;
  };

  // Per object, in order of construction: how many times it has been destroyed.
  std::vector<int> destructions;
  // Objects constructed and not yet destroyed.
  int living = 0;
  // Tags of the destroyed objects, in order of destruction.
  std::vector<int> destroyedTags;
  std::vector<Description> descriptions;

  int alive() const { return living; }
  bool isAlive(int serial) const { return destructions.at(static_cast<std::size_t>(serial)) == 0; }
  // No object destroyed more than once.
  bool noneDestroyedTwice() const {
    for (int times : destructions)
      if (times > 1) return false;
    return true;
  }
};

// A tagged object that records its destruction and its descriptions in a Ledger. describe also
// writes "<tag>:<flag>;" to the stream, so that the stream shows every description.
class Counted : public TaggedObject {
 public:
  Counted(int objectTag, Ledger& owner)
      : TaggedObject(objectTag), ledger(owner), serial(static_cast<int>(owner.destructions.size())) {
    ledger.destructions.push_back(0);
    ++ledger.living;
  }
  ~Counted() override {
    --ledger.living;
    ++ledger.destructions.at(static_cast<std::size_t>(serial));
    ledger.destroyedTags.push_back(getTag());
  }
  void describe(OutputStream& stream, int flag) override {
    ledger.descriptions.push_back({getTag(), flag, &stream});
    stream.write(descriptionOf(getTag(), flag).c_str());
  }

  static std::string descriptionOf(int tag, int flag) {
    return std::to_string(tag) + ":" + std::to_string(flag) + ";";
  }

  int getSerial() const { return serial; }

 private:
  Ledger& ledger;
  int serial;
};

}  // namespace tagged_test
