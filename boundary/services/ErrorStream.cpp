#include "boundary/services/ErrorStream.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace plenarix {
namespace {

// Standard error as an OutputStream, for messages written while no host stream is bound. Writes go
// straight to the unbuffered stderr, so nothing is lost when the process ends right after.
class StandardErrorStream final : public OutputStream {
 public:
  int setPrecision(int) override { return 0; }
  int setFloatFormat(FloatFormat) override { return 0; }
  int valueTag(const char*, const char*) override { return 0; }
  int openTag(const char*) override { return 0; }
  int closeTag() override { return 0; }
  int addAttribute(const char*, const char*) override { return 0; }
  int addAttribute(const char*, int) override { return 0; }
  int addAttribute(const char*, double) override { return 0; }

  OutputStream& write(const char* bytes, int count) override {
    if (bytes != nullptr && count > 0) std::fwrite(bytes, 1, static_cast<std::size_t>(count), stderr);
    return *this;
  }
  OutputStream& write(double value) override {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return write(text, static_cast<int>(end - text));
  }
  OutputStream& write(int value) override {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return write(text, static_cast<int>(end - text));
  }
  OutputStream& write(const void* address) override {
    std::fprintf(stderr, "%p", address);
    return *this;
  }
  OutputStream& write(const char* text) override {
    if (text != nullptr) std::fputs(text, stderr);
    return *this;
  }
  int flush() override { return std::fflush(stderr); }
};

// Constant-initialised, so it is usable from any static constructor, in any order.
constinit StandardErrorStream standardError;
constinit OutputStream* hostErrorStream = nullptr;

}  // namespace

OutputStream& errorStream() { return hostErrorStream != nullptr ? *hostErrorStream : standardError; }

OutputStream* bindErrorStream(OutputStream* stream) {
  OutputStream* const previous = hostErrorStream;
  hostErrorStream = stream;
  return previous;
}

}  // namespace plenarix
