#include "host/process/Watchdog.h"

#include <fcntl.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace zdx::process {
namespace {

std::int64_t nowNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // one clock for every process of this machine
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One beat file per process: its pid, then the time of its last beat.
struct Beat {
  std::int64_t pid;
  std::int64_t at;
};

struct Watch {
  std::string prefix;  // the beat files are prefix + rank
  int rank = 0;
  int size = 1;
  std::int64_t allowed = 0;  // nanoseconds of silence
  int beatFile = -1;
  std::atomic<bool> running{false};
  std::atomic<int> depth{0};
  std::atomic<const char*> phase{nullptr};
  std::thread thread;
};

Watch* watch = nullptr;

std::string beatPath(int rank) { return watch->prefix + std::to_string(rank); }

bool readBeat(int rank, Beat& beat) {
  const int fd = ::open(beatPath(rank).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = ::pread(fd, &beat, sizeof beat, 0) == static_cast<ssize_t>(sizeof beat);
  ::close(fd);
  return whole;
}

[[noreturn]] void stopTheRun(const std::string& line) {
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Standard error is gone: the abort below is all that is left to do.
  }
  // The others are ended by the abort, without removing their beat files.
  for (int rank = 0; rank < watch->size; ++rank) ::unlink(beatPath(rank).c_str());
  MPI_Abort(MPI_COMM_WORLD, 3);
  std::_Exit(3);
}

void watchOver() {
  const Beat mine{static_cast<std::int64_t>(::getpid()), 0};
  while (watch->running.load()) {
    const Beat beat{mine.pid, nowNanoseconds()};
    if (::pwrite(watch->beatFile, &beat, sizeof beat, 0) < 0) {
      // The beat is lost this time; the others will see this process as silent only after the bound.
    }
    if (watch->depth.load() > 0) {
      const std::int64_t now = nowNanoseconds();
      for (int other = 0; other < watch->size; ++other) {
        if (other == watch->rank) continue;
        Beat theirs{};
        if (!readBeat(other, theirs)) continue;
        const std::int64_t silent = now - theirs.at;
        if (silent <= watch->allowed) continue;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(silent) * 1e-9);
        const char* phase = watch->phase.load();
        const std::string line = "zdxhost: process " + std::to_string(watch->rank) + " of " +
                                 std::to_string(watch->size) + " is waiting for the others in " +
                                 (phase != nullptr ? phase : "a collective step") + ", but process " +
                                 std::to_string(other) + " (pid " + std::to_string(theirs.pid) +
                                 ") has given no sign of life for " + seconds +
                                 " s (ZDX_MPI_WAIT_SECONDS allows " + std::to_string(watch->allowed / 1000000000) +
                                 "; stopped or hung); stopping every process\n";
        // The silent process cannot take part in the abort: it is ended here.
        if (theirs.pid > 1) ::kill(static_cast<pid_t>(theirs.pid), SIGKILL);
        ::unlink(beatPath(other).c_str());
        stopTheRun(line);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace

void startWatchdog() {
  const char* given = std::getenv("ZDX_MPI_WAIT_SECONDS");
  char* end = nullptr;
  double seconds = given != nullptr ? std::strtod(given, &end) : 0;
  if (given == nullptr || end == given || !(seconds > 0)) seconds = 600;
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (size == 1 || watch != nullptr) return;
  watch = new Watch;
  MPI_Comm_rank(MPI_COMM_WORLD, &watch->rank);
  watch->size = size;
  watch->allowed = static_cast<std::int64_t>(seconds * 1e9);
  // A name of this run, made by process 0: its pid and the time.
  long long token[2] = {static_cast<long long>(::getpid()), static_cast<long long>(nowNanoseconds())};
  MPI_Bcast(token, 2, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
  watch->prefix = "/dev/shm/zdxhost-beat-" + std::to_string(token[0]) + "-" + std::to_string(token[1]) + "-";
  watch->beatFile = ::open(beatPath(watch->rank).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const Beat first{static_cast<std::int64_t>(::getpid()), nowNanoseconds()};
  if (watch->beatFile >= 0 && ::pwrite(watch->beatFile, &first, sizeof first, 0) < 0) {
    // Beats go on being tried by the thread.
  }
  // Every beat file exists before any process looks for the others'.
  MPI_Barrier(MPI_COMM_WORLD);
  if (watch->beatFile < 0) return;  // no /dev/shm: no watch, as before
  watch->running = true;
  watch->thread = std::thread(watchOver);
}

void stopWatchdog(bool forEveryProcess) {
  if (watch == nullptr) return;
  watch->running = false;
  if (watch->thread.joinable()) watch->thread.join();
  if (watch->beatFile >= 0) {
    ::close(watch->beatFile);
    for (int rank = 0; rank < watch->size; ++rank) {
      if (rank == watch->rank || forEveryProcess) ::unlink(beatPath(rank).c_str());
    }
  }
  delete watch;
  watch = nullptr;
}

CollectivePhase::CollectivePhase(const char* name) {
  if (watch == nullptr) return;
  if (watch->depth.fetch_add(1) == 0) watch->phase = name;
}

CollectivePhase::~CollectivePhase() {
  if (watch == nullptr) return;
  watch->depth.fetch_sub(1);
}

}  // namespace zdx::process
