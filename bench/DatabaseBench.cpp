// The section database: a save of n sections made by the loaded plug-in into one commit (one
// transaction, replacing the commit), a restore of them (one read, every record checked before
// any section changes), and the file's size per record, for n from 10^2 to 10^5. The peer is the
// folder-per-record format (one file per record, written to a temporary, flushed, renamed, the
// folder flushed), at the sizes where it finishes in reasonable time.
//
// Times are wall-clock (the saves wait for the disk). The files are made in the working folder, on
// the disk the project lives on, not in a memory file system.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "LoadedPlugin.h"
#include "host/FileChannel.h"
#include "host/database/SectionTransfer.h"
#include "host/database/SqliteDatabase.h"

namespace {

bench::LoadedPlugin& plugin() {
  static bench::LoadedPlugin loaded(PLENARIX_PLUGIN_FILE);
  return loaded;
}

// n sections with tags 1..n and constants that differ from section to section.
class Sections {
 public:
  explicit Sections(int n) {
    for (int tag = 1; tag <= n; ++tag) {
      zdx::Section* made = plugin().makeSection(
          {std::to_string(tag), std::to_string(30 + tag % 7), "12", "0.25", "5", "0.2", "2.4"});
      all.push_back({tag, made});
    }
  }
  ~Sections() {
    for (const auto& entry : all) delete static_cast<TaggedObject*>(entry.section);
  }
  Sections(const Sections&) = delete;
  Sections& operator=(const Sections&) = delete;
  const std::vector<zdx::TaggedSection>& tagged() const { return all; }

 private:
  std::vector<zdx::TaggedSection> all;
};

std::string scratch(const std::string& name) {
  const std::string folder = "bench-database";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name;
  std::filesystem::remove_all(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  return path;
}

void failIf(bool failed, const char* what) {
  if (failed) {
    std::fprintf(stderr, "bench_database: %s\n", what);
    std::exit(1);
  }
}

void BM_SqliteSave(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sections sections(n);
  const std::string path = scratch("save.db");
  {
    auto db = zdx::SqliteDatabase::open(path);
    for (auto _ : state) {
      failIf(!zdx::saveSections(*db, 1, sections.tagged()).ok(), "a save failed");
    }
  }
  // The last connection's close moves everything into the file itself.
  state.counters["bytes_per_record"] = static_cast<double>(std::filesystem::file_size(path)) /
                                       static_cast<double>(n);
  state.counters["per_section_us"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  std::filesystem::remove(path);
}

void BM_SqliteRestore(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sections sections(n);
  const std::string path = scratch("restore.db");
  auto db = zdx::SqliteDatabase::open(path);
  failIf(!zdx::saveSections(*db, 1, sections.tagged()).ok(), "the save before the restores failed");
  for (auto _ : state) {
    failIf(!zdx::restoreSections(*db, 1, sections.tagged()).ok(), "a restore failed");
  }
  db.reset();
  std::filesystem::remove(path);
}

void BM_FolderSave(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sections sections(n);
  const std::string path = scratch("folder");
  zdx::FileChannel channel(path);
  failIf(channel.setUpConnection() != 0, "no folder");
  zdx::ChannelStore store(channel);
  for (auto _ : state) {
    failIf(!zdx::saveSections(store, 1, sections.tagged()).ok(), "a folder save failed");
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0) bytes += static_cast<std::uintmax_t>(status.st_blocks) * 512;
  }
  state.counters["bytes_per_record"] = static_cast<double>(bytes) / static_cast<double>(n);
  std::filesystem::remove_all(path);
}

void BM_FolderRestore(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sections sections(n);
  const std::string path = scratch("folder-restore");
  zdx::FileChannel channel(path);
  failIf(channel.setUpConnection() != 0, "no folder");
  zdx::ChannelStore store(channel);
  failIf(!zdx::saveSections(store, 1, sections.tagged()).ok(), "the folder save before the restores failed");
  for (auto _ : state) {
    failIf(!zdx::restoreSections(store, 1, sections.tagged()).ok(), "a folder restore failed");
  }
  std::filesystem::remove_all(path);
}

BENCHMARK(BM_SqliteSave)->RangeMultiplier(10)->Range(100, 100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRestore)->RangeMultiplier(10)->Range(100, 100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderSave)->RangeMultiplier(10)->Range(100, 1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderRestore)->RangeMultiplier(10)->Range(100, 10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
