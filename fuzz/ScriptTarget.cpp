// Arbitrary script text into zdxhost's interpreter, with the built plug-in: every section command,
// query, recorder and database operation a script can reach.
//
// The interpreter is fenced in before the script runs. Only the driver's commands and a small set
// of Tcl's core commands stay (none that touches files, processes, channels, the event loop or
// other interpreters); file names given to recorders, databases, histories, checks and reports
// are confined to a scratch folder of this process; a history is bounded in steps and iterations;
// and the script is bounded in commands, in time and in the memory it may hold, so that every
// input ends quickly and within a small budget.
//
// Left out of the driver's commands: plot, which starts a Python for every picture, and model,
// whose meshes, pictures and mesh files start Gmsh and Python and write files under names of
// several kinds; neither is cheap to fence in, and a started program is out of the budget's reach.
#include <dlfcn.h>

#include <malloc.h>
#include <tcl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/CommandWords.h"
#include "host/PluginLibrary.h"
#include "host/driver/Interpreter.h"
#include "host/session/Session.h"
#include "host/history/HistoryError.h"
#include "host/history/StepTimes.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLENARIX_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLENARIX_FUZZ_ASAN 1
#endif
#ifdef PLENARIX_FUZZ_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#ifndef PLENARIX_FUZZ_PLUGIN_FOLDER
#error "PLENARIX_FUZZ_PLUGIN_FOLDER (the folder of the built plug-in) must be defined by the build"
#endif

namespace plenarix::fuzz {
namespace {

namespace fs = std::filesystem;

// The budget of one script.
constexpr int commandLimit = 4000;
constexpr int secondsLimit = 1;
constexpr std::size_t memoryLimit = std::size_t{48} << 20;
// A history runs outside the interpreter's limits, all its steps in one command: bounded here.
constexpr std::int64_t historyStepLimit = 2000;
constexpr long historyIterationLimit = 50;

// The core commands a script keeps: values, control flow and procedures. Pattern matching
// (lsearch, switch) is left out: a pattern can take time beyond any command count.
constexpr std::string_view keptCommands[] = {
    "append", "break", "catch", "concat", "continue", "error", "eval", "expr", "for", "foreach", "global", "if",
    "incr", "join", "lappend", "lindex", "linsert", "list", "llength", "lrange", "lreplace", "lreverse", "lset",
    "lsort", "proc", "return", "set", "split", "subst", "unset", "upvar", "while",
    // the driver's own
    "section", "sec", "recorder", "record", "database", "history", "check", "report"};

std::size_t bytesInUse() {
#ifdef PLENARIX_FUZZ_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// The scratch folder of this process, created on first use and removed at exit. A fuzzing process
// may end without running its exit handlers, so folders left by processes that are gone are
// removed when the next one starts.
const fs::path& scratch() {
  static const fs::path folder = [] {
    const std::string prefix = "plenarix_fuzz_script_";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(prefix)) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        fs::remove_all(entry.path(), ignored);
    }
    const fs::path made = fs::temp_directory_path() / (prefix + std::to_string(getpid()));
    fs::create_directories(made, ignored);
    if (!fs::is_directory(made)) std::abort();
    return made;
  }();
  // Registered after the folder's own destruction was, so that it runs first.
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::error_code none;
      fs::remove_all(scratch(), none);
    });
    return true;
  }();
  (void)removedAtExit;
  return folder;
}

// A file name from a script, kept inside the scratch folder: letters, digits, "_", "-" and "."
// only, never a name of dots alone, at most 32 characters.
std::string confined(std::string_view name) {
  std::string kept;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    if (plain && kept.size() < 32) kept.push_back(c);
  }
  if (kept.find_first_not_of('.') == std::string::npos) kept = "file" + kept;
  return (scratch() / kept).string();
}

// A driver command whose file words are confined to the scratch folder: for the subcommands that
// name a file, the word after the subcommand (or the word at `position`), and for the options
// that name a file, their values. The command keeps its name; its procedure is replaced by one
// that rewrites the words and calls the driver's own procedure, so no second name reaches the
// driver's unconfined command. A command may also refuse words that would take it beyond the
// budget (`bounded`).
struct FileWord {
  // The subcommand, or "" for a command without subcommands.
  std::string subcommand;
  // The position of the file word, 0 for none.
  int position = 2;
  // Options whose values name files, read in pairs from the word at `firstOption` on.
  std::vector<std::string> options = {};
  int firstOption = 0;
};

struct Confinement {
  const char* name;
  std::vector<FileWord> words = {};
  // Says why the words are refused, or "" when they are within the budget.
  std::string (*bounded)(int objc, Tcl_Obj* const objv[]) = nullptr;
  Tcl_ObjCmdProc* original = nullptr;
  ClientData originalData = nullptr;
};

int confinedCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const auto& rule = *static_cast<const Confinement*>(data);
  if (rule.bounded != nullptr) {
    const std::string refusal = rule.bounded(objc, objv);
    if (!refusal.empty()) {
      Tcl_SetObjResult(interp, Tcl_NewStringObj(refusal.c_str(), -1));
      return TCL_ERROR;
    }
  }
  std::vector<Tcl_Obj*> words(objv, objv + objc);
  std::vector<Tcl_Obj*> made;
  const auto confineWord = [&](int at) {
    Tcl_Obj* path = Tcl_NewStringObj(confined(Tcl_GetString(objv[at])).c_str(), -1);
    Tcl_IncrRefCount(path);
    made.push_back(path);
    words[static_cast<std::size_t>(at)] = path;
  };
  for (const FileWord& word : rule.words) {
    const int first = word.subcommand.empty() ? 1 : 2;
    if (!word.subcommand.empty() && (objc < 2 || word.subcommand != Tcl_GetString(objv[1]))) continue;
    if (word.position > 0 && word.position < objc) confineWord(word.position);
    for (int i = word.firstOption > 0 ? word.firstOption : first; !word.options.empty() && i + 1 < objc; i += 2) {
      for (const std::string& option : word.options) {
        if (option == Tcl_GetString(objv[i])) confineWord(i + 1);
      }
    }
  }
  const int code = rule.original(rule.originalData, interp, objc, words.data());
  for (Tcl_Obj* path : made) Tcl_DecrRefCount(path);
  return code;
}

// A history's steps and Newton iterations within the budget.
std::string boundedHistory(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2 || std::string_view(Tcl_GetString(objv[1])) != "run") return "";
  for (int i = 4; i + 1 < objc; i += 2) {
    const std::string_view option = Tcl_GetString(objv[i]);
    if (option == "-times") {
      int count = 0;
      Tcl_Obj** items = nullptr;
      if (Tcl_ListObjGetElements(nullptr, objv[i + 1], &count, &items) != TCL_OK) return "";
      std::vector<std::string> times;
      for (int k = 0; k < count; ++k) times.emplace_back(Tcl_GetString(items[k]));
      try {
        if (zdx::history::StepTimes::parse(times).stepCount() > historyStepLimit)
          return "fuzz step budget exceeded";
      } catch (const zdx::history::HistoryError&) {
        // The driver refuses these times itself.
      }
    } else if (option == "-iterations") {
      long iterations = 0;
      if (Tcl_GetLongFromObj(nullptr, objv[i + 1], &iterations) == TCL_OK && iterations > historyIterationLimit) {
        return "fuzz iteration budget exceeded";
      }
    }
  }
  return "";
}

bool confine(Tcl_Interp* interp, Confinement& rule) {
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, rule.name, &info) == 0 || info.isNativeObjectProc == 0) return false;
  rule.original = info.objProc;
  rule.originalData = info.objClientData;
  info.objProc = confinedCommand;
  info.objClientData = &rule;
  // The driver's own release of its command data stays as it was.
  return Tcl_SetCommandInfo(interp, rule.name, &info) != 0;
}

// Refuses every command once the script holds more memory than its budget allows. The check runs
// before each command, so no value grows past about twice the budget.
struct MemoryBudget {
  std::size_t ceiling;
};

int checkMemory(ClientData data, Tcl_Interp* interp, int, const char*, Tcl_Command, int, Tcl_Obj* const[]) {
  if (bytesInUse() <= static_cast<const MemoryBudget*>(data)->ceiling) return TCL_OK;
  Tcl_SetObjResult(interp, Tcl_NewStringObj("fuzz memory budget exceeded", -1));
  return TCL_ERROR;
}

struct Fence {
  MemoryBudget budget;
  Confinement recorder{"recorder", {{"xml"}, {"text"}}};
  Confinement database{"database", {{"file"}, {"open"}, {"import"}}};
  // history write NAME FILE; history run NAME TAG ... -output FILE.
  Confinement history{"history", {{"write", 3}, {"run", 0, {"-output"}, 4}}, boundedHistory};
  // check NAME COLUMN ... -reference FILE.
  Confinement check{"check", {{"", 0, {"-reference"}, 3}}};
  Confinement report{"report", {{"junit"}}};
};

void fenceIn(Tcl_Interp* interp, Fence& fence) {
  // Every command that is not kept goes, the "exit" that would end this process first of all.
  Tcl_Eval(interp, "info commands");
  std::vector<std::string> names;
  {
    std::istringstream list(Tcl_GetStringResult(interp));
    for (std::string name; list >> name;) names.push_back(name);
  }
  // Without the confinement the script could write files anywhere: refuse to run it at all.
  for (Confinement* rule : {&fence.recorder, &fence.database, &fence.history, &fence.check, &fence.report}) {
    if (!confine(interp, *rule)) std::abort();
  }
  Tcl_Eval(interp, "proc puts args {}");
  for (const std::string& name : names) {
    bool kept = name == "puts";
    for (const std::string_view keep : keptCommands) kept = kept || name == keep;
    if (!kept) Tcl_DeleteCommand(interp, name.c_str());
  }
  // Namespaced commands of the script library (::tcl::...) are out of reach without namespace,
  // info or rename, which are gone.

  Tcl_LimitSetCommands(interp, commandLimit);
  Tcl_LimitTypeSet(interp, TCL_LIMIT_COMMANDS);
  Tcl_Time deadline;
  Tcl_GetTime(&deadline);
  deadline.sec += secondsLimit;
  Tcl_LimitSetTime(interp, &deadline);
  // Checked at every opportunity: a loop with an empty body runs no command to count.
  Tcl_LimitSetGranularity(interp, TCL_LIMIT_TIME, 1);
  Tcl_LimitTypeSet(interp, TCL_LIMIT_TIME);
  fence.budget.ceiling = bytesInUse() + memoryLimit;
  Tcl_CreateObjTrace(interp, 0, 0, checkMemory, &fence.budget, nullptr);
}

// Scripts that could spend the budget in one step: exponentiation and shifts of big integers.
bool refused(std::string_view script) {
  for (const std::string_view piece : {"**", "<<", ">>", "pow", "{*}"}) {
    if (script.find(piece) != std::string_view::npos) return true;
  }
  return false;
}

// Discards what is written to it.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

void script(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (refused(text)) return;

  static const bool started = [] {
    Tcl_FindExecutable(nullptr);
    return true;
  }();
  (void)started;
  // A fresh scratch folder for every script.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch(), ignored)) fs::remove_all(entry.path(), ignored);

  const std::string plugin = std::string(PLENARIX_FUZZ_PLUGIN_FOLDER) + "/libPlenarix.so";
#ifdef PLENARIX_FUZZ_PLUGIN_PINNED
  // Held for the whole run: its coverage counters must outlive every input.
  static void* const pinned = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_NODELETE);
  FUZZ_CHECK(pinned != nullptr,
             std::string("the plug-in can be pinned: ") + (pinned == nullptr ? ::dlerror() : ""));
#endif

  Discard discard;
  std::streambuf* const standardError = std::cerr.rdbuf(&discard);
  int code = 0;
  try {
    zdx::session::Session session({PLENARIX_FUZZ_PLUGIN_FOLDER});
    {
      // Outlives the interpreter, whose commands and trace refer to it.
      Fence fence;
      zdx::driver::Interpreter interpreter(session);
      fenceIn(interpreter.interpreter(), fence);
      code = interpreter.runText(std::string(text), "fuzz.tcl", {});
      session.close();
    }
  } catch (...) {
    std::cerr.rdbuf(standardError);
    zdx::CommandWords::deactivate();
    bindErrorStream(nullptr);
    throw;
  }
  std::cerr.rdbuf(standardError);
  zdx::CommandWords::deactivate();
  bindErrorStream(nullptr);

  FUZZ_CHECK(code == 0 || code == 1, "a script ends in status 0 or 1, not " + std::to_string(code));
#ifndef PLENARIX_FUZZ_PLUGIN_PINNED
  FUZZ_CHECK(!zdx::PluginLibrary::isResident(plugin), "the plug-in is unloaded when the session closes");
#endif
}

}  // namespace plenarix::fuzz
