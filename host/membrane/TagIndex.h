// The index of each node or element of a model under its tag: the subset of a hash map's
// operations that the model uses, answering exactly as one would, in a fraction of its memory for
// the meshes that are common.
//
// Entries arrive with the next index (0, 1, 2, ...) and, in almost every mesh, ascending tags.
// While that holds nothing is stored per entry for consecutive tags (tag = first + index), and one
// int per entry for ascending tags with gaps (found by bisection). The first entry that breaks it
// moves the index to a hash map, as before, for the rest of its life (until clear).
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zdx::membrane {

class TagIndex {
 public:
  // What a hit gives: the tag (first) and its index (second), as a map's entry does.
  struct Entry {
    int first;
    int second;
  };
  // The result of find: compares equal to end() when the tag is absent.
  class Hit {
   public:
    Hit() = default;
    explicit Hit(Entry found) : entry(found), valid(true) {}
    const Entry* operator->() const { return &entry; }
    const Entry& operator*() const { return entry; }
    bool operator==(const Hit& other) const {
      return valid == other.valid &&
             (!valid || (entry.first == other.entry.first && entry.second == other.entry.second));
    }

   private:
    Entry entry{0, 0};
    bool valid = false;
  };

  Hit end() const { return {}; }

  Hit find(int tag) const {
    switch (mode) {
      case Mode::consecutive: {
        const long long offset = static_cast<long long>(tag) - first;
        if (offset < 0 || offset >= static_cast<long long>(entries)) return {};
        return Hit({tag, static_cast<int>(offset)});
      }
      case Mode::ascending: {
        const auto at = std::lower_bound(tags.begin(), tags.end(), tag);
        if (at == tags.end() || *at != tag) return {};
        return Hit({tag, static_cast<int>(at - tags.begin())});
      }
      case Mode::hashed:
        break;
    }
    const auto found = map.find(tag);
    if (found == map.end()) return {};
    return Hit({tag, found->second});
  }

  std::size_t count(int tag) const { return find(tag) == end() ? 0 : 1; }

  // The index of a tag that is there; std::out_of_range otherwise.
  int at(int tag) const {
    const Hit hit = find(tag);
    if (hit == end()) throw std::out_of_range("no entry with tag " + std::to_string(tag));
    return hit->second;
  }

  // Adds the entry unless the tag is there already (then the entry there stays, and false).
  std::pair<Hit, bool> emplace(int tag, int index) {
    const Hit there = find(tag);
    if (!(there == end())) return {there, false};
    if (mode != Mode::hashed && index >= 0 && static_cast<std::size_t>(index) == entries) {
      if (entries == 0) {
        first = tag;
        ++entries;
        return {Hit({tag, index}), true};
      }
      const int last = mode == Mode::consecutive ? static_cast<int>(first + static_cast<long long>(entries) - 1)
                                                 : tags.back();
      if (mode == Mode::consecutive && static_cast<long long>(tag) == static_cast<long long>(last) + 1) {
        ++entries;
        return {Hit({tag, index}), true};
      }
      if (tag > last) {
        if (mode == Mode::consecutive) spellOut();
        tags.push_back(tag);
        ++entries;
        return {Hit({tag, index}), true};
      }
    }
    if (mode != Mode::hashed) hash();
    map.emplace(tag, index);
    ++entries;
    return {Hit({tag, index}), true};
  }

  // A hint of the number of entries to come; only a hashed index uses it.
  void reserve(std::size_t count) {
    if (mode == Mode::hashed) map.reserve(count);
  }

  std::size_t size() const { return entries; }
  bool empty() const { return entries == 0; }

  void clear() {
    mode = Mode::consecutive;
    first = 0;
    entries = 0;
    std::vector<int>().swap(tags);
    std::unordered_map<int, int>().swap(map);
  }

 private:
  enum class Mode { consecutive, ascending, hashed };

  // From consecutive to ascending: the tags written out.
  void spellOut() {
    tags.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) tags[i] = static_cast<int>(first + static_cast<long long>(i));
    mode = Mode::ascending;
  }

  // To a hash map: every entry so far, by its index.
  void hash() {
    std::unordered_map<int, int> made;
    made.reserve(entries + 1);
    for (std::size_t i = 0; i < entries; ++i) {
      const int tag = mode == Mode::consecutive ? static_cast<int>(first + static_cast<long long>(i)) : tags[i];
      made.emplace(tag, static_cast<int>(i));
    }
    std::vector<int>().swap(tags);
    map.swap(made);
    mode = Mode::hashed;
  }

  Mode mode = Mode::consecutive;
  long long first = 0;               // consecutive: the tag of index 0
  std::size_t entries = 0;           // every mode: the number of entries
  std::vector<int> tags;             // ascending: the tag of each index
  std::unordered_map<int, int> map;  // hashed: every entry
};

}  // namespace zdx::membrane
