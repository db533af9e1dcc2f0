// zdxhost's hot commands in the interpreter that runs them: a step of unchanged size makes no heap
// allocation, and a matrix answered again from the command's cache is the value it should be.
//
// This program replaces the global operator new and delete with counting ones. Every C++
// allocation of the process goes through them: the driver's, the host containers' (every storage
// request of the library's types is an array new), and the loaded plug-in's, which binds to the
// program's operator new. Tcl's own allocator is not counted.
#include <gtest/gtest.h>
#include <tcl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "host/driver/Interpreter.h"
#include "host/session/Session.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

class CommandAllocationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }

  void SetUp() override {
    session = std::make_unique<zdx::session::Session>(std::vector<std::string>{PLENARIX_PLUGIN_FOLDER});
    interpreter = std::make_unique<zdx::driver::Interpreter>(*session);
    run("section Plenarix 7 30 12 0.25 5 0.2 2.4");
    run("section Plenarix 8 20 10 0.3 4 0.25 2.4");
    run("set d {0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002}");
    run("sec trial 7 $d; sec trial 8 $d");
  }
  void TearDown() override {
    interpreter.reset();
    session.reset();
  }

  std::string run(const std::string& script) {
    Tcl_Interp* interp = interpreter->interpreter();
    const int code = Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL);
    const std::string result = Tcl_GetStringResult(interp);
    EXPECT_EQ(code, TCL_OK) << script << ": " << result;
    return result;
  }

  // The C++ allocations of `steps` passes of `body` in a compiled loop, after two passes that let
  // the loop compile and the words cache what they are read as.
  long allocationsOf(const std::string& body, int steps = 1000) {
    run("proc loop {n d} { for {set i 0} {$i < $n} {incr i} { " + body + " } }");
    run("loop 2 $d");
    const long before = allocations.load();
    run("loop " + std::to_string(steps) + " $d");
    return allocations.load() - before;
  }

  std::unique_ptr<zdx::session::Session> session;
  std::unique_ptr<zdx::driver::Interpreter> interpreter;
};

TEST_F(CommandAllocationTest, StepsOfUnchangedSizeAllocateNothing) {
  const struct {
    const char* body;
  } cases[] = {
      {"sec trial 7 $d"},
      {"sec trial 7 $d; sec resultant 7"},
      {"sec trial 7 {*}$d"},  // eight words of one number each
      {"sec tangent 7"},
      {"sec tangent 7; sec tangent 8"},  // a new list of rows at every call
      {"sec deformation 7; sec density 7"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(allocationsOf(row.body), 0);
  }
}

// The counting is live: a trial of another size replaces the work vector's storage.
TEST_F(CommandAllocationTest, ChangingTheSizeAllocates) {
  EXPECT_GT(allocationsOf("sec trial 7 {1 2 3}; sec trial 7 $d", 10), 0);
  run("sec trial 7 $d");
}

TEST_F(CommandAllocationTest, AMatrixAnsweredAgainIsTheSameValue) {
  const std::string first = run("sec tangent 7");
  const std::string other = run("sec tangent 8");
  EXPECT_NE(first, other);
  EXPECT_EQ(run("sec tangent 7"), first);
  // A script that changes the value it got changes its own copy, never the one handed out again.
  run("set t [sec tangent 7]; lset t 0 0 99.0; set u [sec tangent 7]");
  EXPECT_EQ(run("set u"), first);
  EXPECT_EQ(run("lindex $t 0 0"), "99.0");
  EXPECT_EQ(run("string equal [sec tangent 7] [sec initialTangent 7]"), "1");
}

TEST_F(CommandAllocationTest, TagsAreDecimalWordsOrIntegerValues) {
  EXPECT_EQ(run("sec density [expr {6 + 1}]"), run("sec density 7"));
  EXPECT_EQ(run("sec density +7"), run("sec density 7"));
  Tcl_Interp* interp = interpreter->interpreter();
  for (const char* word : {"0x7", "{ 7}", "7.0", "4294967303", "[expr {2**32 + 7}]"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(Tcl_EvalEx(interp, (std::string("sec density ") + word).c_str(), -1, TCL_EVAL_GLOBAL), TCL_ERROR);
    EXPECT_NE(std::string(Tcl_GetStringResult(interp)).find("sec density: expected an integer tag but got"),
              std::string::npos)
        << Tcl_GetStringResult(interp);
  }
}

}  // namespace
