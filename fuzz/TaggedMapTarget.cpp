// Arbitrary sequences of operations on a tag-keyed object storage, checked against a model on the
// standard ordered map: results, messages, traversal order, ownership and the order of deletion.
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/testing/CapturingStream.h"
#include "host/Format.h"
#include "section/bases/TaggedObject.h"
#include "tagged/MapOfTaggedObjects.h"
#include "tagged/TaggedObjectIter.h"

namespace plenarix::fuzz {
namespace {

// Which objects are alive, and the order in which they were deleted.
struct Ledger {
  // Serials rather than tags, since several probes may carry the same tag and still have to be
  // told apart.
  std::set<int> alive;
  std::vector<int> deleted;  // serials
  bool deletedTwice = false;
};

// A tagged object that keeps the ledger of its own life and describes itself by its tag.
class Probe : public TaggedObject {
 public:
  Probe(int probeTag, int probeSerial, Ledger& owner)
      : TaggedObject(probeTag), serial(probeSerial), ledger(owner) {
    ledger.alive.insert(serial);
  }
  ~Probe() override {
    // Erasing finds nothing when this serial has already gone; that sets the flag go() checks
    // after each step.
    if (ledger.alive.erase(serial) == 0) ledger.deletedTwice = true;
    ledger.deleted.push_back(serial);
  }
  void describe(OutputStream& stream, int flag) override { stream.write(getTag()).write(flag); }

  const int serial;

 private:
  // The destructor writes to it, so the ledger has to outlive the probes; Run declares its ledger
  // before the members that own them.
  Ledger& ledger;
};

// One message is expected as three separate writes, text, number and newline, because captured
// streams are compared call by call.
std::vector<zdx::StreamCall> chain(const std::string& text, int number) {
  return {{"write", {"text", text}}, {"write", {"int", zdx::formatInt(number)}}, {"write", {"text", "\n"}}};
}

class Run {
 public:
  Run(Input& input, zdx::CapturingStream& sink) : in(input), errors(sink) {}

  ~Run() {
    // Whatever a failed check left behind.
    storage.reset();
    outside.clear();
  }

  void go() {
    for (int step = 0; step < 96 && !in.empty(); ++step) {
      // A step that expects no message leaves this empty, so silence is checked as well; a refused
      // add and an oversized setSize fill it.
      expected.clear();
      const int op = in.byte() % 14;
      doStep(op);
      FUZZ_CHECK(errors.calls() == expected,
                 "step " + std::to_string(op) + ": unexpected messages \"" + errors.written() + "\"");
      errors.clear();
      FUZZ_CHECK(!ledger.deletedTwice, "an object deleted twice");
      FUZZ_CHECK(storage->componentCount() == static_cast<int>(stored.size()), "component count");
    }
    // Destruction deletes what is still held, in ascending tag order.
    const std::vector<int> order = storedSerials();
    // Drops the deletions of earlier steps, so that the comparison covers the destruction alone.
    ledger.deleted.clear();
    storage.reset();
    // With tag -6 held under serial 3 and tag 2 under serial 1, the order must be 3, 1: by tag,
    // not by age.
    FUZZ_CHECK(ledger.deleted == order, "destruction deletes the held objects in ascending tag order");
    for (const int serial : order) FUZZ_CHECK(ledger.alive.count(serial) == 0, "held object deleted");
    FUZZ_CHECK(errors.calls().empty(), "destruction writes nothing");
    // What the storage handed back or refused is still alive, and the caller's.
    for (const auto& [serial, object] : outside) {
      FUZZ_CHECK(ledger.alive.count(serial) == 1, "an object not held by the storage is alive");
    }
    outside.clear();
    // The run has just given up its own objects, so a serial still alive here belongs to an object
    // that was not deleted.
    FUZZ_CHECK(ledger.alive.empty(), "every object deleted once");
  }

 private:
  // Three of the eight residues give INT_MIN, INT_MAX or an arbitrary value; the other five stay
  // near zero, so that tags repeat and refusals, finds and removals meet held objects.
  int tag() {
    switch (in.byte() % 8) {
      case 0:
        return INT_MIN;
      case 1:
        return INT_MAX;
      case 2:
        return static_cast<int>(in.u32());
      default:
        return in.intIn(-6, 6);
    }
  }

  std::vector<int> storedSerials() const {
    std::vector<int> serials;
    for (const auto& [key, serial] : stored) serials.push_back(serial);
    return serials;
  }

  // A new probe starts out in `outside`, owned by the run; the returned pointer does not own it,
  // and add() gives up the ownership once the storage has taken it.
  Probe* make(int t) {
    auto probe = std::make_unique<Probe>(t, nextSerial++, ledger);
    Probe* raw = probe.get();
    outside[raw->serial] = std::move(probe);
    return raw;
  }

  // Hands an object of the caller's to the storage, as the model expects it to be taken or refused.
  void add(Probe* probe) {
    const int t = probe->getTag();
    const bool present = stored.count(t) != 0;
    const bool taken = storage->addComponent(probe);
    if (present) {
      FUZZ_CHECK(!taken, "a second object with a held tag is refused");
      expected = chain("MapOfTaggedObjects::addComponent - not adding as one with similar tag exists, tag: ", t);
      return;
    }
    FUZZ_CHECK(taken, "an object with a new tag is taken");
    stored[t] = probe->serial;
    byTag[t] = probe;
    // Release comes before erase: erasing an entry that still owned the probe would delete an
    // object the storage now holds.
    outside[probe->serial].release();
    outside.erase(probe->serial);
  }

  void toOutside(Probe* probe) { outside[probe->serial].reset(probe); }

  void doStep(int op) {
    switch (op) {
      case 0:
      case 1:
        add(make(tag()));
        break;
      case 2: {
        // An object the storage handed back, or refused, offered again.
        if (outside.empty()) break;
        auto it = outside.begin();
        std::advance(it, in.byte() % outside.size());
        add(it->second.get());
        break;
      }
      case 3:
        FUZZ_CHECK(!storage->addComponent(nullptr), "null is refused");
        break;
      case 4: {
        // The flag picks a tag known to be held, since a drawn one can miss. The test for
        // emptiness also keeps the modulo from dividing by zero.
        const int t = in.flag() && !stored.empty() ? std::next(stored.begin(), in.byte() % stored.size())->first
                                                   : tag();
        TaggedObject* removed = storage->removeComponent(t);
        const auto entry = stored.find(t);
        if (entry == stored.end()) {
          FUZZ_CHECK(removed == nullptr, "removing an absent tag gives null");
          break;
        }
        FUZZ_CHECK(removed == byTag[t], "removal hands back the held object");
        // A traversal standing at the removed entry goes on with the next one.
        if (position && *position == t) {
          // The successor has to be found before the entry is erased. With tags -2, 3 and 5 held
          // and the traversal at 3, removing 3 moves it to 5; removing 5 next leaves no position,
          // so next() must then give null.
          const auto after = std::next(entry);
          position = after == stored.end() ? std::nullopt : std::optional<int>(after->first);
        }
        stored.erase(entry);
        byTag.erase(t);
        toOutside(static_cast<Probe*>(removed));
        break;
      }
      case 5: {
        const int t = in.flag() && !stored.empty() ? std::next(stored.begin(), in.byte() % stored.size())->first
                                                   : tag();
        TaggedObject* found = storage->findComponent(t);
        // count() is asked first because byTag[t] for an absent tag would insert a null entry and
        // put byTag out of step with stored.
        FUZZ_CHECK(found == (stored.count(t) ? byTag[t] : nullptr), "find gives the held object or null");
        break;
      }
      case 6: {
        TaggedObjectIter& it = storage->iterate();
        FUZZ_CHECK(iterator == nullptr || iterator == &it, "every traversal uses the storage's one iterator");
        iterator = &it;
        position = stored.empty() ? std::nullopt : std::optional<int>(stored.begin()->first);
        break;
      }
      case 7:
      case 8: {
        if (iterator == nullptr) break;
        TaggedObject* got = iterator->next();
        if (!position) {
          FUZZ_CHECK(got == nullptr, "a traversal at its end gives null");
          break;
        }
        FUZZ_CHECK(got == byTag[*position], "the traversal gives tag " + std::to_string(*position));
        // The successor is looked up among the tags held now. With 3 and 5 held and the position
        // at 3, a tag 4 added before this call comes next; added after it, the position is already
        // 5 and 4 is passed over.
        const auto after = stored.upper_bound(*position);
        position = after == stored.end() ? std::nullopt : std::optional<int>(after->first);
        break;
      }
      case 9: {
        storage->clear(false);
        for (const auto& [key, object] : byTag) toOutside(object);
        stored.clear();
        byTag.clear();
        // The old traversal counts as ended from here on, even if objects are added, until
        // iterate() sets a new position.
        position.reset();
        break;
      }
      case 10: {
        const std::vector<int> order = storedSerials();
        ledger.deleted.clear();
        storage->clear(true);
        FUZZ_CHECK(ledger.deleted == order, "clear(true) deletes in ascending tag order");
        stored.clear();
        byTag.clear();
        position.reset();
        break;
      }
      case 11: {
        std::unique_ptr<TaggedObjectStorage> copy(storage->emptyCopy());
        FUZZ_CHECK(copy != nullptr && copy.get() != storage.get(), "a new storage");
        FUZZ_CHECK(copy->componentCount() == 0, "an empty copy");
        FUZZ_CHECK(copy->iterate().next() == nullptr, "an empty copy has nothing to traverse");
        if (!stored.empty()) {
          FUZZ_CHECK(copy->findComponent(stored.begin()->first) == nullptr, "nothing is copied");
        }
        // The copy owns what it takes, apart from the original.
        Probe* probe = make(tag());
        // Copied now because the probe no longer exists when its serial is compared below.
        const int serial = probe->serial;
        FUZZ_CHECK(copy->addComponent(probe), "an empty copy takes an object");
        outside[serial].release();
        outside.erase(serial);
        ledger.deleted.clear();
        copy.reset();
        FUZZ_CHECK(ledger.deleted == std::vector<int>{serial}, "the copy deletes its own object");
        break;
      }
      case 12: {
        static constexpr int sizes[] = {-1, 0, 1, 178956970, 178956971, INT_MAX, INT_MIN};
        const std::uint8_t pick = in.byte();
        // Bytes below 210 choose from the table, 30 for each entry, and the rest take an arbitrary
        // size. A byte of 31 gives index 3, the largest size accepted; 32 gives index 4, one more,
        // which must fail with -1.
        const int size = pick < 7 * 30 ? sizes[pick % 7] : static_cast<int>(in.u32());
        const int result = storage->setSize(size);
        if (size > 178956970) {
          FUZZ_CHECK(result == -1, "setSize above the limit fails");
          expected = chain("MapOfTaggedObjects::setSize - failed as map stl has a max size of ", 178956970);
        } else {
          FUZZ_CHECK(result == 0, "setSize within the limit succeeds");
        }
        break;
      }
      default: {
        // A stream of its own keeps the description out of the error messages that go() compares.
        zdx::CapturingStream description;
        const int flag = static_cast<int>(in.u32());
        storage->describe(description, flag);
        std::vector<zdx::StreamCall> calls;
        for (const auto& [key, serial] : stored) {
          calls.push_back({"write", {"int", zdx::formatInt(key)}});
          calls.push_back({"write", {"int", zdx::formatInt(flag)}});
        }
        FUZZ_CHECK(description.calls() == calls, "describe calls every held object in ascending tag order");
        break;
      }
    }
  }

  Input& in;
  zdx::CapturingStream& errors;
  std::vector<zdx::StreamCall> expected;
  Ledger ledger;
  int nextSerial = 1;
  // Objects owned by this run, by serial; declared before the storage so that they outlive it.
  std::map<int, std::unique_ptr<Probe>> outside;
  std::unique_ptr<TaggedObjectStorage> storage = std::make_unique<MapOfTaggedObjects>();
  // The model: held tags and their objects, and where the traversal stands.
  std::map<int, int> stored;
  // Has the same tags as stored whenever a step ends. The pointers do not own; the storage does.
  std::map<int, Probe*> byTag;
  TaggedObjectIter* iterator = nullptr;
  // The tag that the following next() must return; without a value, next() must return null.
  std::optional<int> position;
};

}  // namespace

void taggedMap(const std::uint8_t* data, std::size_t size) {
  CapturedLibrary library;
  Input in(data, size);
  // Run is a temporary, destroyed at the end of this statement, while the captured error stream it
  // refers to still exists.
  Run(in, library.errors).go();
}

}  // namespace plenarix::fuzz
