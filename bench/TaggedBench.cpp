// The tag-keyed storage, called through its abstract interface as a host calls it, beside the
// standard ordered map alone doing the same (its floor), once with the default allocator
// ("StdMap") and once with its nodes from a pool (`std::pmr::unsynchronized_pool_resource`,
// "StdMapPool"), which is what the storage's own node pool does, at 10^3 to 10^6 objects:
//   add       every object into an empty storage, in shuffled tag order;
//   find      every tag once, in another shuffled order;
//   findAscending  every tag once, in ascending order: the path from the root stays in cache, so
//             the cost per lookup shows the logarithmic depth rather than the memory's latency;
//   remove    every tag once, in shuffled order, until the storage is empty;
//   traverse  one full traversal in ascending tag order.
// Times are per batch of N objects; the items rate gives the cost per object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory_resource>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "section/bases/TaggedObject.h"
#include "tagged/MapOfTaggedObjects.h"
#include "tagged/TaggedObjectIter.h"
#include "tagged/TaggedObjectStorage.h"

namespace {

class Item : public TaggedObject {
 public:
  explicit Item(int itemTag) : TaggedObject(itemTag) {}
  void describe(OutputStream&, int) override {}
};

using StdMap = std::map<int, TaggedObject*>;

// The two peers: the map with the default allocator, and the same map with its nodes from a pool
// that reuses released nodes and carves new ones from growing blocks.
struct PlainMap {
  StdMap map;
};
struct PooledMap {
  std::pmr::unsynchronized_pool_resource pool;
  std::pmr::map<int, TaggedObject*> map{&pool};
};

// N objects with the tags 0 .. N − 1, and two shuffled orders of those tags.
struct Population {
  explicit Population(int n) {
    items.reserve(static_cast<std::size_t>(n));
    for (int tag = 0; tag < n; ++tag) items.push_back(std::make_unique<Item>(tag));
    addOrder.resize(static_cast<std::size_t>(n));
    std::iota(addOrder.begin(), addOrder.end(), 0);
    lookupOrder = addOrder;
    std::mt19937 random(12345);
    std::shuffle(addOrder.begin(), addOrder.end(), random);
    std::shuffle(lookupOrder.begin(), lookupOrder.end(), random);
  }
  TaggedObject* item(int tag) const { return items[static_cast<std::size_t>(tag)].get(); }

  std::vector<std::unique_ptr<Item>> items;
  std::vector<int> addOrder;
  std::vector<int> lookupOrder;
};

// The storage as a host holds it: through the abstract interface, with no knowledge of its kind.
std::unique_ptr<TaggedObjectStorage> newStorage() {
  TaggedObjectStorage* storage = new MapOfTaggedObjects();
  benchmark::DoNotOptimize(storage);
  return std::unique_ptr<TaggedObjectStorage>(storage);
}

void fill(TaggedObjectStorage& storage, const Population& p) {
  for (int tag : p.addOrder) storage.addComponent(p.item(tag));
}

// The bare map files each object under its own tag, as the storage does: the tag is read from the
// object, not taken from the order list.
template <class Map>
void fill(Map& map, const Population& p) {
  for (int tag : p.addOrder) {
    TaggedObject* object = p.item(tag);
    map.try_emplace(object->getTag(), object);
  }
}

void finish(benchmark::State& state, int n) { state.SetItemsProcessed(state.iterations() * n); }

// ---- add ----

void add_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  auto storage = newStorage();
  for (auto _ : state) {
    fill(*storage, p);
    state.PauseTiming();
    storage->clear(false);
    state.ResumeTiming();
  }
  finish(state, n);
}

template <class Holder>
void add_Map(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  Holder holder;
  auto& map = holder.map;
  for (auto _ : state) {
    fill(map, p);
    state.PauseTiming();
    map.clear();
    state.ResumeTiming();
  }
  finish(state, n);
}

// ---- find ----

void find_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  auto storage = newStorage();
  fill(*storage, p);
  for (auto _ : state) {
    for (int tag : p.lookupOrder) benchmark::DoNotOptimize(storage->findComponent(tag));
  }
  storage->clear(false);
  finish(state, n);
}

template <class Holder>
void find_Map(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  Holder holder;
  auto& map = holder.map;
  fill(map, p);
  for (auto _ : state) {
    for (int tag : p.lookupOrder) {
      const auto entry = map.find(tag);
      benchmark::DoNotOptimize(entry == map.end() ? nullptr : entry->second);
    }
  }
  finish(state, n);
}

void findAscending_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  auto storage = newStorage();
  fill(*storage, p);
  for (auto _ : state) {
    for (int tag = 0; tag < n; ++tag) benchmark::DoNotOptimize(storage->findComponent(tag));
  }
  storage->clear(false);
  finish(state, n);
}

template <class Holder>
void findAscending_Map(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  Holder holder;
  auto& map = holder.map;
  fill(map, p);
  for (auto _ : state) {
    for (int tag = 0; tag < n; ++tag) {
      const auto entry = map.find(tag);
      benchmark::DoNotOptimize(entry == map.end() ? nullptr : entry->second);
    }
  }
  finish(state, n);
}

// ---- remove ----

void remove_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  auto storage = newStorage();
  for (auto _ : state) {
    state.PauseTiming();
    fill(*storage, p);
    state.ResumeTiming();
    for (int tag : p.lookupOrder) benchmark::DoNotOptimize(storage->removeComponent(tag));
  }
  finish(state, n);
}

template <class Holder>
void remove_Map(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  Holder holder;
  auto& map = holder.map;
  for (auto _ : state) {
    state.PauseTiming();
    fill(map, p);
    state.ResumeTiming();
    for (int tag : p.lookupOrder) {
      const auto entry = map.find(tag);
      TaggedObject* object = entry->second;
      map.erase(entry);
      benchmark::DoNotOptimize(object);
    }
  }
  finish(state, n);
}

// ---- traverse ----

void traverse_Plenarix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  auto storage = newStorage();
  fill(*storage, p);
  for (auto _ : state) {
    TaggedObjectIter& objects = storage->iterate();
    while (TaggedObject* object = objects.next()) benchmark::DoNotOptimize(object);
  }
  storage->clear(false);
  finish(state, n);
}

template <class Holder>
void traverse_Map(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Population p(n);
  Holder holder;
  auto& map = holder.map;
  fill(map, p);
  for (auto _ : state) {
    for (const auto& entry : map) benchmark::DoNotOptimize(entry.second);
  }
  finish(state, n);
}

void add_StdMap(benchmark::State& state) { add_Map<PlainMap>(state); }
void add_StdMapPool(benchmark::State& state) { add_Map<PooledMap>(state); }
void find_StdMap(benchmark::State& state) { find_Map<PlainMap>(state); }
void find_StdMapPool(benchmark::State& state) { find_Map<PooledMap>(state); }
void findAscending_StdMap(benchmark::State& state) { findAscending_Map<PlainMap>(state); }
void findAscending_StdMapPool(benchmark::State& state) { findAscending_Map<PooledMap>(state); }
void remove_StdMap(benchmark::State& state) { remove_Map<PlainMap>(state); }
void remove_StdMapPool(benchmark::State& state) { remove_Map<PooledMap>(state); }
void traverse_StdMap(benchmark::State& state) { traverse_Map<PlainMap>(state); }
void traverse_StdMapPool(benchmark::State& state) { traverse_Map<PooledMap>(state); }

#define PLENARIX_SIZES(name) \
  BENCHMARK(name)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond)

PLENARIX_SIZES(add_Plenarix);
PLENARIX_SIZES(add_StdMap);
PLENARIX_SIZES(add_StdMapPool);
PLENARIX_SIZES(find_Plenarix);
PLENARIX_SIZES(find_StdMap);
PLENARIX_SIZES(find_StdMapPool);
PLENARIX_SIZES(findAscending_Plenarix);
PLENARIX_SIZES(findAscending_StdMap);
PLENARIX_SIZES(findAscending_StdMapPool);
PLENARIX_SIZES(remove_Plenarix);
PLENARIX_SIZES(remove_StdMap);
PLENARIX_SIZES(remove_StdMapPool);
PLENARIX_SIZES(traverse_Plenarix);
PLENARIX_SIZES(traverse_StdMap);
PLENARIX_SIZES(traverse_StdMapPool);

}  // namespace

BENCHMARK_MAIN();
