// A progress line for long histories: step, time, steps per second and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/history/History.h"

namespace zdx::history {

// A row sink that draws the line on `terminal` (nothing when null: the caller passes a stream only
// when it is a terminal). The line appears once the run has taken `delay`, is redrawn at most every
// `interval`, and is cleared by finish() or the destructor.
class Progress : public RowSink {
 public:
  Progress(std::FILE* stream, std::string name, std::int64_t stepCount,
           std::chrono::milliseconds after = std::chrono::milliseconds(1000),
           std::chrono::milliseconds every = std::chrono::milliseconds(200));
  ~Progress() override { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void row(std::int64_t index, const double* values) override {
    // The clock is read only every few hundred rows: a row costs tens of nanoseconds.
    if (terminal == nullptr || (index & 255) != 0) return;
    update(index, values[0]);
  }
  void finish();
  // The line for `step` at `time` after `seconds`, as drawn (without the carriage return).
  static std::string line(const std::string& label, std::int64_t step, std::int64_t steps, double time,
                          double seconds);

 private:
  void update(std::int64_t step, double time);

  std::FILE* terminal;
  std::string label;
  std::int64_t steps;
  std::chrono::steady_clock::duration delay;
  std::chrono::steady_clock::duration interval;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point drawn;
  bool shown = false;
};

}  // namespace zdx::history
