// zdxhost's script commands in the interpreter that runs them, each beside a floor measured in the
// same run: a command registered in C (Tcl_CreateObjCommand) that is called with the same words
// from the same compiled loop and does nothing ("Floor"), and the same command doing only the
// conversion any implementation needs ("Convert": the tag read with Tcl_GetIntFromObj and the
// eight numbers read from the list, or eight doubles made into a result list in one call).
//
// Every timed iteration runs a procedure whose loop makes `steps` calls, so the loop's own cost
// and the command-call cost are in the floor as well as in the command; times are reported per
// call. The recorder rows time `record` with one recorder of "forces" on 1 or 100 sections.
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "host/driver/Interpreter.h"
#include "host/session/Session.h"

namespace {

constexpr int steps = 100;  // calls per timed iteration

std::unique_ptr<zdx::session::Session> session;
std::unique_ptr<zdx::driver::Interpreter> interpreter;
std::filesystem::path scratch;

Tcl_Interp* interp() { return interpreter->interpreter(); }

// Runs `script`, ending the program with the interpreter's message when it fails.
void run(const std::string& script) {
  if (Tcl_EvalEx(interp(), script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
    std::fprintf(stderr, "bench_driver: %s\n  in: %s\n", Tcl_GetStringResult(interp()), script.c_str());
    std::exit(1);
  }
}

// The floor: a real command call with the given words, and nothing else.
int floorCommand(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_OK; }

// The floor with the conversion that the command's words and result need: `convert trial TAG LIST`
// reads the tag and the numbers; `convert resultant TAG` reads the tag and answers eight doubles.
int convertCommand(ClientData, Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
  int tag = 0;
  if (objc < 3 || Tcl_GetIntFromObj(in, objv[2], &tag) != TCL_OK) return TCL_ERROR;
  if (objc == 4) {
    int count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(in, objv[3], &count, &items) != TCL_OK || count > 8) return TCL_ERROR;
    double values[8];
    for (int i = 0; i < count; ++i) {
      if (Tcl_GetDoubleFromObj(in, items[i], &values[i]) != TCL_OK) return TCL_ERROR;
    }
    benchmark::DoNotOptimize(values);
    return TCL_OK;
  }
  static double held[8] = {36.0, 54.0, 3.0, -0.0, -0.0, -0.0, 0.0, 0.0};
  benchmark::DoNotOptimize(held);
  Tcl_Obj* elements[8];
  for (int i = 0; i < 8; ++i) elements[i] = Tcl_NewDoubleObj(held[i]);
  Tcl_SetObjResult(in, Tcl_NewListObj(8, elements));
  return TCL_OK;
}

// A procedure `name` that makes `steps` calls of `call` in a loop, and the script that calls it.
Tcl_Obj* loopOf(const std::string& name, const std::string& call) {
  run("proc " + name + " {d} { for {set i 0} {$i < " + std::to_string(steps) + "} {incr i} { " + call + " } }");
  Tcl_Obj* script = Tcl_NewStringObj((name + " $::deformation").c_str(), -1);
  Tcl_IncrRefCount(script);
  return script;
}

void timeLoop(benchmark::State& state, const std::string& name, const std::string& call) {
  Tcl_Obj* script = loopOf(name, call);
  run(name + " $::deformation");  // compiled, and any conversion of the words cached, before timing
  for (auto _ : state) {
    if (Tcl_EvalObjEx(interp(), script, TCL_EVAL_GLOBAL) != TCL_OK) {
      state.SkipWithError(Tcl_GetStringResult(interp()));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * steps);
  Tcl_DecrRefCount(script);
}

// ---- sec trial TAG LIST ----

void SecTrial_Zdxhost(benchmark::State& state) { timeLoop(state, "loopTrial", "sec trial 7 $d"); }
void SecTrial_Floor(benchmark::State& state) { timeLoop(state, "loopTrialFloor", "floor trial 7 $d"); }
void SecTrial_Convert(benchmark::State& state) { timeLoop(state, "loopTrialConvert", "convert trial 7 $d"); }

// ---- sec resultant TAG ----

void SecResultant_Zdxhost(benchmark::State& state) { timeLoop(state, "loopResultant", "sec resultant 7"); }
void SecResultant_Floor(benchmark::State& state) { timeLoop(state, "loopResultantFloor", "floor resultant 7"); }
void SecResultant_Convert(benchmark::State& state) {
  timeLoop(state, "loopResultantConvert", "convert resultant 7");
}

// ---- the pair a script loop makes per evaluation ----

void SecTrialResultant_Zdxhost(benchmark::State& state) {
  timeLoop(state, "loopPair", "sec trial 7 $d; sec resultant 7");
}
void SecTrialResultant_Floor(benchmark::State& state) {
  timeLoop(state, "loopPairFloor", "floor trial 7 $d; floor resultant 7");
}
void SecTrialResultant_Convert(benchmark::State& state) {
  timeLoop(state, "loopPairConvert", "convert trial 7 $d; convert resultant 7");
}

// ---- sec tangent TAG ----

void SecTangent_Zdxhost(benchmark::State& state) { timeLoop(state, "loopTangent", "sec tangent 7"); }
void SecTangent_Floor(benchmark::State& state) { timeLoop(state, "loopTangentFloor", "floor tangent 7"); }
// Two sections of different constants asked in turn: every call finds a matrix other than the one
// it answered last, so every call makes its list of rows (the time is per pair of calls).
void SecTangentAlternating_Zdxhost(benchmark::State& state) {
  timeLoop(state, "loopTangentAlternating", "sec tangent 7; sec tangent 8");
}
void SecTangentAlternating_Floor(benchmark::State& state) {
  timeLoop(state, "loopTangentAlternatingFloor", "floor tangent 7; floor tangent 8");
}

// ---- record, one recorder of "forces" on N sections ----

// The floor of a recorded step: a C command that makes one write() of a row as long as the
// recorder's into a file of its own (what one step must cost at the least, if each step is to be
// in the file when `record` returns).
int floorFile = -1;
std::string floorRow;

int writeCommand(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]) {
  return ::write(floorFile, floorRow.data(), floorRow.size()) == static_cast<ssize_t>(floorRow.size()) ? TCL_OK
                                                                                                       : TCL_ERROR;
}

// Makes N sections and a recorder of them; the length of one recorded row.
std::size_t recordedSections(int sections, const char* format, const std::filesystem::path& file) {
  std::string tags;
  for (int i = 0; i < sections; ++i) {
    const int tag = 1000 + i;
    run("section Plenarix " + std::to_string(tag) + " 30 12 0.25 5 0.2 2.4; sec trial " + std::to_string(tag) +
        " $::deformation");
    tags += std::to_string(tag) + " ";
  }
  run("set ::recorder [recorder " + std::string(format) + " {" + file.string() + "} {" + tags + "} forces]");
  run("record");
  const auto first = std::filesystem::file_size(file);
  run("record");
  return static_cast<std::size_t>(std::filesystem::file_size(file) - first);
}

void dropRecordedSections(int sections, const std::filesystem::path& file) {
  run("recorder close $::recorder");
  for (int i = 0; i < sections; ++i) run("sec remove " + std::to_string(1000 + i));
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

void recordFloor(benchmark::State& state, const char* format) {
  const int sections = static_cast<int>(state.range(0));
  const std::filesystem::path file = scratch / (std::string("forces.") + format);
  floorRow.assign(recordedSections(sections, format, file), '7');
  floorRow.back() = '\n';
  dropRecordedSections(sections, file);
  const std::filesystem::path floorPath = scratch / "floor";
  floorFile = ::open(floorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  timeLoop(state, std::string("loopWrite") + format + std::to_string(sections), "writeRow");
  ::close(floorFile);
  std::error_code ignored;
  std::filesystem::remove(floorPath, ignored);
}

void RecordText_Floor(benchmark::State& state) { recordFloor(state, "text"); }
void RecordXml_Floor(benchmark::State& state) { recordFloor(state, "xml"); }

void record(benchmark::State& state, const char* format) {
  const int sections = static_cast<int>(state.range(0));
  const std::filesystem::path file = scratch / (std::string("forces.") + format);
  recordedSections(sections, format, file);
  timeLoop(state, std::string("loopRecord") + format + std::to_string(sections), "record");
  dropRecordedSections(sections, file);
}

void RecordText_Zdxhost(benchmark::State& state) { record(state, "text"); }
void RecordXml_Zdxhost(benchmark::State& state) { record(state, "xml"); }

BENCHMARK(SecTrial_Zdxhost);
BENCHMARK(SecTrial_Floor);
BENCHMARK(SecTrial_Convert);
BENCHMARK(SecResultant_Zdxhost);
BENCHMARK(SecResultant_Floor);
BENCHMARK(SecResultant_Convert);
BENCHMARK(SecTrialResultant_Zdxhost);
BENCHMARK(SecTrialResultant_Floor);
BENCHMARK(SecTrialResultant_Convert);
BENCHMARK(SecTangent_Zdxhost);
BENCHMARK(SecTangent_Floor);
BENCHMARK(SecTangentAlternating_Zdxhost);
BENCHMARK(SecTangentAlternating_Floor);
BENCHMARK(RecordText_Zdxhost)->Arg(1)->Arg(100);
BENCHMARK(RecordXml_Zdxhost)->Arg(1)->Arg(100);
BENCHMARK(RecordText_Floor)->Arg(1)->Arg(100);
BENCHMARK(RecordXml_Floor)->Arg(1)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Tcl_FindExecutable(argv[0]);
  char folder[] = "/tmp/bench_driver.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  scratch = folder;
  session = std::make_unique<zdx::session::Session>(std::vector<std::string>{PLENARIX_PLUGIN_FOLDER});
  interpreter = std::make_unique<zdx::driver::Interpreter>(*session);
  Tcl_CreateObjCommand(interp(), "floor", floorCommand, nullptr, nullptr);
  Tcl_CreateObjCommand(interp(), "convert", convertCommand, nullptr, nullptr);
  Tcl_CreateObjCommand(interp(), "writeRow", writeCommand, nullptr, nullptr);
  run("section Plenarix 7 30 12 0.25 5 0.2 2.4");
  run("section Plenarix 8 20 10 0.3 4 0.25 2.4");
  run("set ::deformation {0.001 0.0005 0.002 0.01 0.02 0.03 0.001 0.002}");
  run("sec trial 7 $::deformation; sec trial 8 $::deformation");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  interpreter.reset();
  session.reset();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
