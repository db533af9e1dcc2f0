// The model's index of tags against the standard hash map it stands in for: the same answers for
// every kind of sequence a model meets (consecutive, ascending with gaps, any order, repeated,
// at the ends of the int range), whichever way the index stores it.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "host/membrane/TagIndex.h"

namespace {

using zdx::membrane::TagIndex;

// Every query of `index` answers as the map does, for the tags given and their neighbours.
void expectSameAnswers(const TagIndex& index, const std::unordered_map<int, int>& map,
                       const std::vector<int>& probes) {
  ASSERT_EQ(index.size(), map.size());
  for (const int tag : probes) {
    for (const long long near :
         {static_cast<long long>(tag) - 1, static_cast<long long>(tag), static_cast<long long>(tag) + 1}) {
      if (near < INT_MIN || near > INT_MAX) continue;
      const int probe = static_cast<int>(near);
      SCOPED_TRACE(probe);
      const auto expected = map.find(probe);
      const auto got = index.find(probe);
      ASSERT_EQ(got != index.end(), expected != map.end());
      EXPECT_EQ(index.count(probe), map.count(probe));
      if (expected == map.end()) {
        EXPECT_THROW(index.at(probe), std::out_of_range);
        continue;
      }
      EXPECT_EQ(got->first, probe);
      EXPECT_EQ(got->second, expected->second);
      EXPECT_EQ(index.at(probe), expected->second);
    }
  }
}

TEST(TagIndexTest, AnswersAsAHashMapForEverySequence) {
  std::mt19937 random(20261226);
  std::vector<int> shuffled(100);
  for (int i = 0; i < 100; ++i) shuffled[i] = 3 * i - 400;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<int> consecutiveThenBack;
  for (int i = 0; i < 50; ++i) consecutiveThenBack.push_back(10 + i);
  consecutiveThenBack.push_back(5);  // below the first: the index leaves its compact form
  for (int i = 0; i < 20; ++i) consecutiveThenBack.push_back(100 + i);
  std::vector<int> gapsThenBack = {2, 4, 8, 16, 32, 64, 12, 128, 3};
  struct Row {
    const char* name;
    std::vector<int> tags;
  };
  const std::vector<Row> rows = {
      {"empty", {}},
      {"one", {7}},
      {"consecutive from 1", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"consecutive negative", {-3, -2, -1, 0, 1}},
      {"ascending with gaps", {1, 2, 3, 10, 11, 40, 1000}},
      {"repeated tags are refused, first kept", {1, 2, 2, 3, 1, 4, 4}},
      {"descending", {9, 8, 7, 6}},
      {"consecutive, then lower", consecutiveThenBack},
      {"gaps, then lower", gapsThenBack},
      {"any order", shuffled},
      {"ends of the int range", {INT_MIN, INT_MIN + 1, 0, INT_MAX - 1, INT_MAX}},
      {"up to the largest int", {INT_MAX - 2, INT_MAX - 1, INT_MAX, INT_MAX}},
      {"from the smallest int, then the largest", {INT_MIN, INT_MAX, INT_MIN}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TagIndex index;
    std::unordered_map<int, int> map;
    index.reserve(row.tags.size());
    for (const int tag : row.tags) {
      // The next index is the number of entries, as a model adds its nodes and elements.
      const int next = static_cast<int>(map.size());
      const bool added = map.emplace(tag, next).second;
      const auto made = index.emplace(tag, next);
      ASSERT_EQ(made.second, added) << tag;
      EXPECT_EQ(made.first->second, map.at(tag));
      expectSameAnswers(index, map, row.tags);
    }
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(row.tags.empty() ? 0 : row.tags[0]), index.end());
  }
}

// Entries whose index is not the next one (a model rebuilding its index out of order) are kept
// as given.
TEST(TagIndexTest, KeepsAnyIndexItIsGiven) {
  TagIndex index;
  std::unordered_map<int, int> map;
  const int pairs[][2] = {{1, 0}, {2, 1}, {3, 7}, {4, 3}, {0, 2}};
  std::vector<int> tags;
  for (const auto& pair : pairs) {
    index.emplace(pair[0], pair[1]);
    map.emplace(pair[0], pair[1]);
    tags.push_back(pair[0]);
    expectSameAnswers(index, map, tags);
  }
}

}  // namespace
