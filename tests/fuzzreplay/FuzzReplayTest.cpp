// Every committed fuzz input, replayed through its target's body: the seed corpus of each target
// and every input that once made a target fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

namespace plenarix::fuzz {
// Names a target in test output.
inline void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
}  // namespace plenarix::fuzz

namespace {

namespace fs = std::filesystem;

const fs::path inputs = PLENARIX_FUZZ_INPUTS;

// The input files of one folder, in name order; hidden files (such as .gitkeep) and notes are
// not inputs.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.starts_with(".") || name.ends_with(".md")) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replay(const plenarix::fuzz::Target& target, const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::vector<std::uint8_t> bytes = contentsOf(file);
    try {
      target.run(bytes.data(), bytes.size());
    } catch (const plenarix::fuzz::Mismatch& mismatch) {
      ADD_FAILURE() << "model mismatch: " << mismatch.what();
    }
  }
}

class FuzzReplay : public ::testing::TestWithParam<plenarix::fuzz::Target> {};

TEST_P(FuzzReplay, SeedCorpusPasses) {
  const auto files = filesIn(inputs / "corpus" / GetParam().name);
  ASSERT_FALSE(files.empty()) << "no seed corpus for " << GetParam().name;
  replay(GetParam(), files);
}

TEST_P(FuzzReplay, EveryInputThatOnceFailedPasses) {
  replay(GetParam(), filesIn(inputs / "regressions" / GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::ValuesIn(plenarix::fuzz::targets().begin(), plenarix::fuzz::targets().end()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
