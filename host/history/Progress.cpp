/*
 * Redraws a run's progress on one terminal line: update() decides by the steady clock whether a
 * sample is drawn, line() makes the text, and finish() wipes it and ends the drawing.
 */
#include "host/history/Progress.h"

#include <utility>

namespace zdx::history {

Progress::Progress(std::FILE* stream, std::string name, std::int64_t stepCount, std::chrono::milliseconds after,
                   std::chrono::milliseconds every)
    : terminal(stream),
      label(std::move(name)),
      steps(stepCount),
      delay(after),
      interval(every),
      started(std::chrono::steady_clock::now()),
      drawn(started) {}

std::string Progress::line(const std::string& label, std::int64_t step, std::int64_t steps, double time,
                           double seconds) {
  // Zero seconds or step 0 gives rate 0, and then 0.0 s left instead of a division by zero. Step
  // 256 of 1024 after 2 s: 128 steps/s, 768 / 128 = 6.0 s left.
  const double rate = seconds > 0.0 ? static_cast<double>(step) / seconds : 0.0;
  const double left = rate > 0.0 ? static_cast<double>(steps - step) / rate : 0.0;
  char text[256];
  std::snprintf(text, sizeof text, "%s: step %lld of %lld, time %.6g, %.3g steps/s, %.1f s left", label.c_str(),
                static_cast<long long>(step), static_cast<long long>(steps), time, rate, left);
  return text;
}

void Progress::update(std::int64_t step, double time) {
  const auto now = std::chrono::steady_clock::now();
  if (now - started < delay || (shown && now - drawn < interval)) return;
  drawn = now;
  shown = true;
  const double seconds = std::chrono::duration<double>(now - started).count();
  // Carriage return, the line, and an erase to its end (a shorter line leaves nothing behind).
  std::fprintf(terminal, "\r%s\033[K", line(label, step, steps, time, seconds).c_str());
  std::fflush(terminal);
}

// With `terminal` null, row() returns at once and a second call, such as the destructor's, writes
// nothing.
void Progress::finish() {
  if (terminal != nullptr && shown) {
    std::fprintf(terminal, "\r\033[K");
    std::fflush(terminal);
  }
  shown = false;
  terminal = nullptr;
}

}  // namespace zdx::history
