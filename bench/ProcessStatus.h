// The benchmarks' reading of this process's memory figures from /proc/self/status.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A field of /proc/self/status (VmRSS, VmHWM, ...), in kilobytes; 0 when it is missing.
inline long statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

}  // namespace bench
