// A small host: opens the installed plug-in from the path the package names, binds it, makes one
// section from the words "1 30 12 0.25 5 0.2" and evaluates one trial deformation, checking the
// membrane resultants against orthotropic plane stress written out here. Exits 0 when they agree.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zendrix/PluginInterfaces.h>

// The host's own vector, with the layout the plug-in shares: size, values, and whether the values
// belong to someone else.
struct Vector {
  int size;
  double* data;
  int borrowed;
};

namespace {

// Everything the plug-in writes goes to standard error.
class ErrorStream : public OutputStream {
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
    std::fwrite(bytes, 1, static_cast<std::size_t>(count), stderr);
    return *this;
  }
  OutputStream& write(double value) override {
    std::fprintf(stderr, "%.17g", value);
    return *this;
  }
  OutputStream& write(int value) override {
    std::fprintf(stderr, "%d", value);
    return *this;
  }
  OutputStream& write(const void* address) override {
    std::fprintf(stderr, "%p", address);
    return *this;
  }
  OutputStream& write(const char* text) override {
    std::fputs(text, stderr);
    return *this;
  }
  int flush() override { return std::fflush(stderr); }
};

// The words of the command being read, after "section Plenarix".
std::vector<std::string> words;
std::size_t next = 0;

int remaining() { return static_cast<int>(words.size() - next); }
int readInts(int* count, int* values) {
  if (*count > remaining()) return -1;
  for (int i = 0; i < *count; ++i) values[i] = std::stoi(words[next++]);
  return 0;
}
int readDoubles(int* count, double* values) {
  if (*count > remaining()) return -1;
  for (int i = 0; i < *count; ++i) values[i] = std::stod(words[next++]);
  return 0;
}

}  // namespace

int main() {
  void* plugin = dlopen(PLENARIX_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "cannot open %s: %s\n", PLENARIX_PLUGIN, dlerror());
    return 1;
  }
  auto bind = reinterpret_cast<SetGlobalPointersFunction>(dlsym(plugin, "setGlobalPointers"));
  auto command = reinterpret_cast<SectionCommandFunction>(dlsym(plugin, "ZDX_Plenarix"));
  if (bind == nullptr || command == nullptr) {
    std::fprintf(stderr, "the plug-in lacks an entry point\n");
    return 1;
  }
  ErrorStream errors;
  bind(&errors, nullptr, nullptr, nullptr, readInts, readDoubles, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, remaining);

  const double E1 = 30, E2 = 12, nu = 0.25, G = 5, h = 0.2;
  words = {"1", "30", "12", "0.25", "5", "0.2"};
  void* made = command();
  if (made == nullptr) {
    std::fprintf(stderr, "the section command failed\n");
    return 1;
  }
  zdx::Section* section = zdx::asSection(made);

  double strain[8] = {0.001, 0.0005, 0.002, 0, 0, 0, 0, 0};
  const Vector trial{8, strain, 1};
  if (section->setTrialSectionDeformation(trial) != 0) return 1;
  const Vector& answer = section->getResultant();
  if (answer.size != 8) return 1;

  // Plane stress of an orthotropic sheet: nu21 = nu E2 / E1, Q11 = E1 h / (1 - nu nu21), ...
  const double nu21 = nu * E2 / E1;
  const double Q11 = E1 * h / (1 - nu * nu21);
  const double Q22 = E2 * h / (1 - nu * nu21);
  const double Q12 = nu * E2 * h / (1 - nu * nu21);
  const double expected[3] = {Q11 * strain[0] + Q12 * strain[1], Q12 * strain[0] + Q22 * strain[1],
                              G * h * strain[2]};
  int status = 0;
  for (int i = 0; i < 3; ++i) {
    const double error = std::fabs(answer.data[i] - expected[i]);
    std::printf("N%d %.17g expected %.17g\n", i, answer.data[i], expected[i]);
    if (!(error <= 1e-14 * std::fabs(expected[i]))) status = 1;
  }
  for (int i = 3; i < 8; ++i) {
    if (answer.data[i] != 0.0) status = 1;
  }
  delete static_cast<TaggedObject*>(section);
  dlclose(plugin);
  return status;
}
