// The membrane model commands: the subcommands of model, a linear static plane-stress analysis
// over the run's sections (the engine is host/membrane/, reached through the session's ModelEngine
// in the analysis library; this file only reads words and makes Tcl values).
#include <sys/resource.h>
#include <tcl.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/driver/CommandTable.h"
#include "host/driver/DynamicCommands.h"
#include "host/driver/ModelResults.h"
#include "host/session/ScriptError.h"
#include "host/session/Session.h"
#include "host/session/ModelEngine.h"

namespace zdx::driver {
namespace {

using Model = session::ModelEngine;

// A number of the call: the shared reader's (NaN and infinities are refused by the model).
double real(const Call& call, Tcl_Obj* word) { return number(call, word); }
// Reads a word by its position in the call; the overload above takes a word that came out of a
// list, such as a corner coordinate.
double real(const Call& call, int i) { return number(call, call.words[i]); }

// A boundary's name, or a list of node tags.
std::vector<int> target(Session& session, const Call& call, int i) {
  // Boundary names are tried first, so a boundary named "12" hides the node list {12}.
  const std::string word = call.word(i);
  for (const auto& name : session.model().boundaryNames()) {
    if (name == word) return session.model().boundaryNodeTags(word);
  }
  std::vector<int> tags;
  TclCount count = 0;
  Tcl_Obj** elements = nullptr;
  // The list is split without an interpreter, so that a malformed one leads to the message below
  // rather than Tcl's own. An empty list is refused too, because a command on no nodes would pass
  // unnoticed.
  bool all = Tcl_ListObjGetElements(nullptr, call.words[i], &count, &elements) == TCL_OK && count > 0;
  for (TclCount k = 0; all && k < count; ++k) {
    int tag = 0;
    // The first word that is no integer ends the loop: {1 2 x} stops at x and throws, and the tags
    // gathered so far are dropped. Whether the nodes exist is not looked up here.
    all = parseIntWord(Tcl_GetString(elements[k]), tag);
    tags.push_back(tag);
  }
  if (!all)
    throw ScriptError(call.command + ": no boundary named " + quoted(word) +
                      " (and it is not a list of node tags)");
  return tags;
}

// Gives the direction's index as the model's impose() takes it, the same 0 and 1 that fix() passes
// directly.
int direction(const Call& call, const std::string& word) {
  if (word == "x") return 0;
  if (word == "y") return 1;
  throw ScriptError(call.command + ": the direction must be x or y, not " + quoted(word));
}

// The caller must know that `values` holds at least `count` numbers. The list is returned without
// a reference, ready to be a result or an element of another list.
Tcl_Obj* doubles(const double* values, int count) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < count; ++i) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewDoubleObj(values[i]));
  return list;
}

Tcl_Obj* tagsOf(const std::vector<int>& tags) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const int tag : tags) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(tag));
  return list;
}

Tcl_Obj* namesOf(const std::vector<std::string>& names) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const auto& name : names) {
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.data(), static_cast<TclCount>(name.size())));
  }
  return list;
}

// Gives 0 for an empty model, so that numbering from the largest tag plus one starts at 1. Tags {4
// 9 2} give 9; gaps below the largest are not filled.
int largestTag(const std::vector<int>& tags) {
  int largest = 0;
  for (const int tag : tags) largest = std::max(largest, tag);
  return largest;
}

Tcl_Obj* node(Session& session, const Call& call) {
  session.model().addNode(tagWord(call, 0, "node tag"), real(call, 1), real(call, 2));
  return nullptr;
}

Tcl_Obj* element(Session& session, const Call& call) {
  const std::string kind = call.word(0);
  session::Shape shape = session::Shape::quad;
  if (kind == "tri") {
    shape = session::Shape::triangle;
  } else if (kind != "quad") {
    throw ScriptError(call.command + ": the element kind must be quad or tri, not " + quoted(kind));
  }
  // A trailing -angle DEGREES gives the element its fibre angle.
  double angle = 0;
  // The copy differs only in its count, which is lowered to hide the option from the reading of
  // the node tags. For "quad 7 1 1 2 3 4 -angle 30" the count goes from 9 to 7, and the nodes are
  // words 3 to 6.
  Call nodeWords = call;
  // Six words are the kind, the two tags, at least one node and the option with its value, so
  // taking the option away leaves a node word to read.
  if (call.count >= 6 && call.word(call.count - 2) == "-angle") {
    angle = angleWord(call, call.words[call.count - 1]);
    nodeWords.count -= 2;
  }
  // The number of nodes is passed on as given; it is not compared with the shape here.
  session.model().addElement(tagWord(call, 1, "element tag"), shape, tagWord(call, 2, "section tag"),
                             integers(nodeWords, 3, "node tag"), angle);
  return nullptr;
}

Tcl_Obj* rectangle(Session& session, const Call& call) {
  // The corners are one word of the call, a list in itself, which is why their number is checked
  // here and not by the command table.
  const std::vector<Tcl_Obj*> corners = items(call, call.words[2], "eight corner coordinates");
  if (corners.size() != 8) {
    throw ScriptError(call.command + ": the corners are eight numbers (x1 y1 ... x4 y4), not " +
                      std::to_string(corners.size()));
  }
  std::array<double, 8> values{};
  for (std::size_t i = 0; i < 8; ++i) values[i] = real(call, corners[i]);
  bool triangles = false;
  double angle = 0;
  // The kind is accepted only as word 5, straight after the counts, while -angle may stand there
  // or after the kind. In "tri -angle 30" word 5 sets triangles, word 6 is the option and word 7
  // its value; "-angle 30 tri" is refused because tri is then word 7.
  for (int i = 5; i < call.count; ++i) {
    const std::string word = call.word(i);
    if (word == "-angle") {
      if (i + 1 >= call.count) throw ScriptError(call.command + ": -angle needs a number of degrees");
      // Stepping the index here takes the value with its option, so the loop does not read the
      // number as an element kind.
      angle = angleWord(call, call.words[++i]);
    } else if (word == "tri" && i == 5) {
      triangles = true;
    } else if (word != "quad" || i != 5) {
      throw ScriptError(call.command + ": the element kind must be quad or tri, not " + quoted(word));
    }
  }
  Model& model = session.model();
  // Under mpirun the mesh is made distributed, on PETSc.
  if (session.processes().count() > 1) startPetsc(session);
  // Both starting tags must be read before the mesh is added, since they continue after what the
  // model already holds: with nodes up to 12 the mesh starts at node 13.
  const int firstNode = largestTag(model.nodeTags()) + 1;
  const int firstElement = largestTag(model.elementTags()) + 1;
  // The counts go through the reader for tags, so they are held to the same rules as a tag.
  const int nx = tagWord(call, 3, "element count");
  const int ny = tagWord(call, 4, "element count");
  // An unknown section is refused before the mesh is begun, so the model keeps the nodes and
  // elements it had.
  if (session.sectionLookup()(tagWord(call, 1, "section tag")) == nullptr) {
    throw ScriptError(call.command + ": no section with tag " + call.word(1));
  }
  model.addStructuredMesh(call.word(0), tagWord(call, 1, "section tag"), values, nx, ny, triangles, firstNode,
                          firstElement, angle);
  return tagsOf({firstNode, firstElement});
}

Tcl_Obj* gmsh(Session& session, const Call& call) {
  const std::vector<Tcl_Obj*> pairs = items(call, call.words[1],
                                            "a list of physical surface names and section tags");
  // An odd number of words would leave a surface name without its section, and the loop below
  // reads pairs[i + 1] without a check of its own.
  if (pairs.empty() || pairs.size() % 2 != 0) {
    throw ScriptError(call.command + ": the regions are pairs of a physical surface name and a section tag");
  }
  std::map<std::string, int> sections;
  std::map<std::string, double> angles;
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    // A section tag, or a section tag and the region's fibre angle.
    const std::vector<Tcl_Obj*> given = items(call, pairs[i + 1], "a section tag and an angle");
    if (given.empty() || given.size() > 2) {
      throw ScriptError(call.command + ": expected an integer section tag (and a fibre angle) but got " +
                        quoted(Tcl_GetString(pairs[i + 1])));
    }
    // The regions {plate {3 45} rib 4} give the sections plate 3 and rib 4, but an angle for plate
    // alone; a region without one is simply absent from `angles`.
    sections[Tcl_GetString(pairs[i])] = integer(call, given[0], "section tag");
    if (given.size() == 2) angles[Tcl_GetString(pairs[i])] = angleWord(call, given[1]);
  }
  // A file that cannot be read fails here, on the process that asked, before the steps that the
  // processes take together (the largest tags of a divided model are found by all of them).
  {
    const std::string path = call.word(0);
    const std::string where = call.command + ": cannot read the mesh file \"" + path + "\"";
    std::error_code failure;
    // The overloads with an error code report a failure as false instead of throwing, so that a
    // path that cannot be examined also ends in the script's own message.
    if (!std::filesystem::is_regular_file(path, failure)) {
      throw ScriptError(where + ": " +
                        (std::filesystem::exists(path, failure) ? "it is not a file" : "no such file"));
    }
    // The stream is opened only to learn whether the file can be read, and closes again at once.
    if (!std::ifstream(path)) throw ScriptError(where);
  }
  Model& model = session.model();
  if (session.processes().count() > 1) startPetsc(session);
  // These are offsets and not first tags as in rectangle(), hence no plus one: an empty model
  // gives 0 and 0, and one with nodes up to 12 gives a node offset of 12. The script gets the same
  // two numbers back.
  const int nodeOffset = largestTag(model.nodeTags());
  const int elementOffset = largestTag(model.elementTags());
  model.addGmshMesh(call.word(0), sections, nodeOffset, elementOffset, angles);
  return tagsOf({nodeOffset, elementOffset});
}

Tcl_Obj* fix(Session& session, const Call& call) {
  // The target is resolved and the directions are checked before anything is imposed, so a bad
  // word leaves the model's conditions as they were.
  const std::vector<int> nodes = target(session, call, 0);
  const std::string directions = call.word(1);
  if (directions != "x" && directions != "y" && directions != "xy") {
    throw ScriptError(call.command + ": the directions must be x, y or xy, not " + quoted(directions));
  }
  // Each test excludes the other direction's word, which lets xy through both: x imposes only
  // index 0, y only index 1, xy both.
  if (directions != "y") session.model().impose(nodes, 0, 0.0);
  if (directions != "x") session.model().impose(nodes, 1, 0.0);
  return nullptr;
}

Tcl_Obj* impose(Session& session, const Call& call) {
  // All three words are read before the model is changed. C++ does not fix the order in which
  // arguments are evaluated, so with several bad words it is open which one the message names.
  session.model().impose(target(session, call, 0), direction(call, call.word(1)), real(call, 2));
  return nullptr;
}

Tcl_Obj* load(Session& session, const Call& call) {
  session.model().addNodalLoad(tagWord(call, 0, "node tag"), real(call, 1), real(call, 2));
  return nullptr;
}

Tcl_Obj* traction(Session& session, const Call& call) {
  // The boundary is taken by name only, without the node list that target() allows, because the
  // load is spread over edges and a set of nodes does not say which edges are meant.
  session.model().addTraction(call.word(0), real(call, 1), real(call, 2));
  return nullptr;
}

// The process's own command line after the program name: PETSc's options given after the
// script are among its words (PETSc takes the words that are its options and leaves the rest).
std::vector<std::string> commandLineWords() {
  // Linux gives the command line here with a zero byte after each word. Where the file cannot be
  // opened the list stays empty.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> words;
  // Splitting at the zero byte keeps words with spaces, and empty words, as they were given.
  for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

// The pointer is the one registered in startPetsc(), so the analysis must still exist when Tcl
// runs its exit handlers.
void finalizeLibraries(ClientData analysis) { static_cast<session::Analysis*>(analysis)->finish(); }

}  // namespace

// PETSc (and MPI with it) starts once per process, at the first solve, so that a script without a
// model costs nothing; it is finalised when Tcl finalises (at the end of the run or at "exit"),
// after the session has let go of every section copy.
void startPetsc(Session& session) {
  // The flag belongs to the process and not to a session, as PETSc does. Besides solve(), steps()
  // comes through here, and so do rectangle() and gmsh() when there are several processes;
  // whichever is first does the start.
  static bool started = false;
  if (started) return;
  session::Analysis& analysis = session.analysis();
  analysis.startPetsc(commandLineWords());
  // Set only after the start has returned: if it throws, the next call tries again, and no handler
  // is registered for a start that did not succeed.
  started = true;
  Tcl_CreateExitHandler(finalizeLibraries, &analysis);
}

namespace {

Tcl_Obj* solve(Session& session, const Call& call) {
  session::SolveSettings settings;
  // `next` moves past each word that is recognised, so that both words are optional. In "multigrid
  // {-ksp_rtol 1e-8}" the first word is the method and the second the options; when the options
  // stand alone, the method test fails and the settings keep their default method.
  int next = 0;
  if (next < call.count && (call.word(next) == "direct" || call.word(next) == "multigrid")) {
    settings.method = call.word(next) == "multigrid" ? session::SolveSettings::Method::multigrid
                                                     : session::SolveSettings::Method::direct;
    ++next;
  }
  if (next < call.count) settings.petscOptions = call.word(next++);
  // Reached with two words of which the first is no method: "foo bar" takes foo as the options and
  // reports bar.
  if (next < call.count) {
    throw ScriptError(call.command + ": expected direct or multigrid and PETSc options, but got " +
                      quoted(call.word(next)));
  }
  startPetsc(session);
  // A large model's solve reports each phase on standard error as it ends.
  Model::Progress progress;
  // Below 100000 elements `progress` stays empty. Only process 0 reports, as otherwise every
  // process would print the same lines.
  if (session.model().elementCount() >= 100000 && session.processes().rank() == 0) {
    // The callback refers to `call`, so it may be used only while this function runs.
    progress = [&call](const std::string& text) {
      std::cerr << "zdxhost: " << call.command << ": " << text << std::endl;
    };
    std::cerr << "zdxhost: " << call.command << ": " << session.model().elementCount() << " elements, "
              << session.model().unknownCount() << " unknowns";
    if (session.processes().count() > 1) std::cerr << ", " << session.processes().count() << " processes";
    std::cerr << std::endl;
  }
  session.model().solve(settings, progress);
  const auto& figures = session.model().figures();
  Tcl_Obj* result = Tcl_NewDictObj();
  // The dictionary takes its own references to key and value, so nothing needs releasing here. Tcl
  // allows the change only while the dictionary is unshared, which holds because it was just
  // created.
  const auto put = [result](const char* key, Tcl_Obj* value) {
    Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(key, -1), value);
  };
  put("solver", Tcl_NewStringObj(figures.solver.c_str(), -1));
  put("iterations", Tcl_NewIntObj(figures.iterations));
  return result;
}

Tcl_Obj* displacement(Session& session, const Call& call) {
  const auto values = session.model().displacement(tagWord(call, 0, "node tag"));
  return doubles(values.data(), 2);
}

Tcl_Obj* reaction(Session& session, const Call& call) {
  const auto values = session.model().reaction(tagWord(call, 0, "node tag"));
  return doubles(values.data(), 2);
}

Tcl_Obj* resultant(Session& session, const Call& call) {
  const int tag = tagWord(call, 0, "element tag");
  // With a point the result is one flat triple; without one it is a list of triples, even for an
  // element with a single point. A script therefore has to index twice in the second form.
  if (call.count > 1) {
    const auto values = session.model().pointResultant(tag, tagWord(call, 1, "integration point"));
    return doubles(values.data(), 3);
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  const int count = session.model().pointCount(tag);
  for (int p = 0; p < count; ++p) {
    const auto values = session.model().pointResultant(tag, p);
    Tcl_ListObjAppendElement(nullptr, list, doubles(values.data(), 3));
  }
  return list;
}

Tcl_Obj* nodeResultant(Session& session, const Call& call) {
  const auto values = session.model().nodeResultant(tagWord(call, 0, "node tag"));
  return doubles(values.data(), 3);
}

Tcl_Obj* nodes(Session& session, const Call& call) {
  return tagsOf(call.count > 0 ? session.model().boundaryNodeTags(call.word(0)) : session.model().nodeTags());
}

Tcl_Obj* elements(Session& session, const Call& call) {
  return tagsOf(call.count > 0 ? session.model().regionElementTags(call.word(0)) : session.model().elementTags());
}

Tcl_Obj* boundaries(Session& session, const Call&) { return namesOf(session.model().boundaryNames()); }
Tcl_Obj* regions(Session& session, const Call&) { return namesOf(session.model().regionNames()); }

Tcl_Obj* coordinates(Session& session, const Call& call) {
  const auto values = session.model().coordinates(tagWord(call, 0, "node tag"));
  return doubles(values.data(), 2);
}

Tcl_Obj* info(Session& session, const Call&) {
  // The model is only read, so the command can be asked before a solve as well; `solved` tells the
  // two situations apart.
  const Model& model = session.model();
  const auto& figures = model.figures();
  Tcl_Obj* result = Tcl_NewDictObj();
  const auto put = [result](const char* key, Tcl_Obj* value) {
    Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(key, -1), value);
  };
  // The counts are given as wide integers because those of a large model need not fit in an int.
  put("nodes", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.nodeCount())));
  put("elements", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.elementCount())));
  put("points", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.integrationPointCount())));
  put("unknowns", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.unknownCount())));
  put("solved", Tcl_NewBooleanObj(model.solved()));
  put("solver", Tcl_NewStringObj(figures.solver.c_str(), -1));
  put("iterations", Tcl_NewIntObj(figures.iterations));
  put("processes", Tcl_NewIntObj(figures.processes));
  put("partitioner", Tcl_NewStringObj(figures.partitioner.c_str(), -1));
  // This process's share once the model is divided: the elements it evaluates and the nodes
  // whose unknowns it owns.
  put("ownElements", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.ownElementCount())));
  put("ownNodes", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.ownNodeCount())));
  // What it holds: all of the model, or its part of a divided one (its elements and the nodes
  // they touch).
  put("localElements", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.localElementCount())));
  put("localNodes", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(model.localNodeCount())));
  put("distributeSeconds", Tcl_NewDoubleObj(figures.distributeSeconds));
  put("numberSeconds", Tcl_NewDoubleObj(figures.numberSeconds));
  put("assembleSeconds", Tcl_NewDoubleObj(figures.assembleSeconds));
  put("solveSeconds", Tcl_NewDoubleObj(figures.solveSeconds));
  put("recoverSeconds", Tcl_NewDoubleObj(figures.recoverSeconds));
  // The peak is kept in kilobytes: 1536 gives 1.5.
  put("peakMegabytes", Tcl_NewDoubleObj(static_cast<double>(figures.peakKilobytes) / 1024.0));
  put("loadFactor", Tcl_NewDoubleObj(model.loadFactor()));
  return result;
}

// A .vtu file is written once, by process 0, which holds every result; a .pvtu file's pieces
// each by its own process, and the .pvtu by process 0 once every piece is written. Every process
// fails with the message when one cannot write.
Tcl_Obj* vtu(Session& session, const Call& call) {
  bool ascii = false;
  if (call.count > 1) {
    // The second word can only be this option. The file name goes to the model unchanged, and the
    // choice between one file and one piece per process is not made here.
    if (call.word(1) != "-ascii")
      throw ScriptError(call.command + ": expected -ascii but got " + quoted(call.word(1)));
    ascii = true;
  }
  session.model().writeVtu(call.word(0), ascii);
  return nullptr;
}

Tcl_Obj* steps(Session& session, const Call& call) {
  // PETSc has to run before the first step is solved. The words are read only afterwards, in
  // modelSteps(), so PETSc is started even when they turn out to be wrong.
  startPetsc(session);
  return modelSteps(session, call);
}

Tcl_Obj* picture(Session& session, const Call& call) {
  const std::string resultant = call.count > 1 ? call.word(1) : "N11";
  // A SCALE left out and a SCALE of 0 reach the model as the same value. The name of the resultant
  // is passed on without a check here.
  const double scale = call.count > 2 ? real(call, 2) : 0.0;
  session.model().writePicture(call.word(0), resultant, scale);
  return nullptr;
}

// Every process's share of the model and of the run's memory, one dict per process in the order
// of the ranks, on every process (a step they all take): the elements it evaluates and the nodes
// whose unknowns it owns, what it holds, its peak resident size so far and that peak's part of
// the sum over the processes.
Tcl_Obj* partition(Session& session, const Call&) {
  const Model& model = session.model();
  rusage usage{};
  // On Linux ru_maxrss is in kilobytes and is the highest value since the process began, so it
  // does not fall when the model is cleared.
  getrusage(RUSAGE_SELF, &usage);
  // Whole figures, so that every process reads back exactly what another wrote.
  const std::string mine = std::to_string(model.ownElementCount()) + " " + std::to_string(model.ownNodeCount()) +
                           " " + std::to_string(model.localElementCount()) + " " +
                           std::to_string(model.localNodeCount()) + " " + std::to_string(usage.ru_maxrss);
  // The exchange needs every process: a script that asks for the partition on one rank only leaves
  // the processes out of step. The five numbers travel as text, in the order in which values[0] to
  // values[4] are read below.
  const std::vector<std::string> rows = session.processes().fromEveryProcess(mine);
  std::vector<std::array<long long, 5>> figures;
  long long kilobytes = 0;
  for (const auto& row : rows) {
    std::array<long long, 5> values{};
    std::size_t at = 0;
    for (auto& value : values) {
      std::size_t used = 0;
      // stoll skips the space before a number and counts it in `used`, so `at` always lands just
      // behind the last number read. In "12 9 14 11 2048" it moves from 0 to 2 and then to 4.
      value = std::stoll(row.substr(at), &used);
      at += used;
    }
    // The shares need the sum over all processes, so every row is parsed before the first entry is
    // built.
    kilobytes += values[4];
    figures.push_back(values);
  }
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (std::size_t p = 0; p < figures.size(); ++p) {
    Tcl_Obj* entry = Tcl_NewDictObj();
    const auto put = [entry](const char* key, Tcl_Obj* value) {
      Tcl_DictObjPut(nullptr, entry, Tcl_NewStringObj(key, -1), value);
    };
    const auto& values = figures[p];
    put("process", Tcl_NewIntObj(static_cast<int>(p)));
    put("ownElements", Tcl_NewWideIntObj(values[0]));
    put("ownNodes", Tcl_NewWideIntObj(values[1]));
    put("localElements", Tcl_NewWideIntObj(values[2]));
    put("localNodes", Tcl_NewWideIntObj(values[3]));
    put("peakMegabytes", Tcl_NewDoubleObj(static_cast<double>(values[4]) / 1024.0));
    // Peaks of 2048 and 6144 kilobytes give the shares 0.25 and 0.75. The test avoids dividing by
    // zero when no process reports a peak.
    put("memoryShare",
        Tcl_NewDoubleObj(kilobytes > 0 ? static_cast<double>(values[4]) / static_cast<double>(kilobytes) : 0.0));
    Tcl_ListObjAppendElement(nullptr, result, entry);
  }
  return result;
}

// This process's rank, and the number of processes, of a run under mpirun (0 and 1 otherwise).
Tcl_Obj* rank(Session& session, const Call&) { return Tcl_NewIntObj(session.processes().rank()); }
Tcl_Obj* processes(Session& session, const Call&) { return Tcl_NewIntObj(session.processes().count()); }

Tcl_Obj* clear(Session& session, const Call&) {
  session.model().clear();
  return nullptr;
}

}  // namespace

// Each form gives its name, its usage, the least and the greatest number of words after the
// subcommand (-1 for no upper limit), its function and its help. The functions rely on these
// limits: fix() reads word 1 without looking at the count, so lowering a minimum here needs a
// check there. The 8 of rectangle is its five fixed words, the kind, and -angle with its value.
const std::vector<Command>& modelCommands() {
  static const std::vector<Command> all = {
      {"model",
       {},
       {
           {"node", "TAG X Y", 3, 3, node, "add a node of the membrane model"},
           {"element", "quad|tri TAG SECTION NODE ... ?-angle DEGREES?", 4, -1, element,
            "add a 4-node quadrilateral (2 x 2 Gauss points) or a\n"
            "3-node triangle (one point) on nodes counter-clockwise;\n"
            "every point holds its own copy of section SECTION;\n"
            "the fibre angle (material direction 1) is DEGREES\n"
            "counter-clockwise from x (default 0)"},
           {"orientation", "TARGET ?DEGREES?", 1, 2, modelOrientation,
            "set the fibre angle of the elements of TARGET (a region\n"
            "name or a list of element tags), or without DEGREES\n"
            "give it (a list for a region or several elements)"},
           {"rectangle", "NAME SECTION CORNERS NX NY ?quad|tri? ?-angle DEGREES?", 5, 8, rectangle,
            "a structured NX x NY mesh of the quadrilateral with\n"
            "CORNERS {x1 y1 x2 y2 x3 y3 x4 y4}; region NAME and the\n"
            "boundaries NAME.bottom, .right, .top and .left; its\n"
            "elements' fibre angle DEGREES (default 0);\n"
            "returns the first node and element tags"},
           {"gmsh", "FILE REGIONS", 2, 2, gmsh,
            "read a Gmsh .msh file or mesh a .geo file; REGIONS pairs\n"
            "each physical surface with its section tag, or with\n"
            "{SECTION DEGREES} for a fibre angle; physical curves\n"
            "and points become boundaries; the mesh must lie in\n"
            "one plane z = constant"},
           {"fix", "TARGET x|y|xy", 2, 2, fix,
            "fix displacements at zero; a TARGET is a boundary name\n"
            "or a list of node tags"},
           {"impose", "TARGET x|y VALUE", 3, 3, impose, "impose a displacement"},
           {"load", "NODE FX FY", 3, 3, load, "add a nodal force"},
           {"traction", "BOUNDARY TX TY", 3, 3, traction,
            "a uniform traction (force per length) on the edges of\n"
            "BOUNDARY, as consistent nodal forces"},
           {"solve", "?direct|multigrid? ?PETSC_OPTIONS?", 0, 2, solve,
            "linear static solve with PETSc: Cholesky (MUMPS, on\n"
            "every process; the default below 10^4 nodes) or CG\n"
            "with GAMG (the default from 10^4 nodes on); then every\n"
            "section copy commits, each on its own process. Returns a\n"
            "dict with solver and iterations. PETSc's options may\n"
            "also follow the script on the command line"},
           {"displacement", "NODE", 1, 1, displacement, "{ux uy}"},
           {"reaction", "NODE", 1, 1, reaction, "{rx ry}: internal minus applied force"},
           {"resultant", "ELEMENT ?POINT?", 1, 2, resultant,
            "{N11 N22 N12} at a point (from 0), or a list of all"},
           {"nodeResultant", "NODE", 1, 1, nodeResultant, "{N11 N22 N12} averaged at the node"},
           {"strain", "ELEMENT ?POINT?", 1, 2, modelStrain,
            "{eps11 eps22 gamma12} in the global axes (engineering\n"
            "shear) at a point, or a list of all"},
           {"nodeStrain", "NODE", 1, 1, modelNodeStrain, "{eps11 eps22 gamma12} averaged at the node"},
           {"materialStrain", "ELEMENT ?POINT?", 1, 2, modelMaterialStrain,
            "{eps1 eps2 gamma12} in the element's material axes"},
           {"materialResultant", "ELEMENT ?POINT?", 1, 2, modelMaterialResultant,
            "{N1 N2 N12} in the element's material axes, as the\n"
            "section answered them"},
           {"nodes", "?BOUNDARY?", 0, 1, nodes, "node tags, of the model or of a boundary"},
           {"elements", "?REGION?", 0, 1, elements, "element tags, of the model or of a region"},
           {"boundaries", "", 0, 0, boundaries, "the names of the boundaries"},
           {"regions", "", 0, 0, regions, "the names of the regions"},
           {"coordinates", "NODE", 1, 1, coordinates, "{x y}"},
           {"info", "", 0, 0, info, "a dict of counts, phase times and peak memory"},
           {"partition", "", 0, 0, partition,
            "every process's share, one dict each (every process\n"
            "asks): ownElements ownNodes localElements localNodes\n"
            "peakMegabytes memoryShare"},
           {"vtu", "FILE ?-ascii?", 1, 2, vtu,
            "write a VTK XML unstructured grid (.vtu; raw binary\n"
            "data, or text with -ascii), with the process of each\n"
            "element as cell data \"partition\"; a FILE ending in\n"
            ".pvtu is written as one piece per process, FILE_RANK.vtu,\n"
            "and the parallel file that names them"},
           {"steps", "FILE.pvd COUNT ?FACTOR? ?-ascii?", 2, 4, steps,
            "a static analysis in COUNT load steps at the times\n"
            "k/COUNT: loads and imposed displacements times the\n"
            "load factor FACTOR {t0 f0 t1 f1 ...} (default a ramp\n"
            "{0 0 1 1}), each step solved and committed and written\n"
            "as FILE_000k.vtu, listed in the ParaView collection\n"
            "FILE.pvd; returns the step files"},
           {"picture", "FILE ?N11|N22|N12? ?SCALE?", 1, 3, picture,
            "a PNG of the deformed mesh coloured by a resultant\n"
            "between its 1st and 99th percentile over the area,\n"
            "the peak marked and its neighbourhood enlarged"},
           {"rank", "", 0, 0, rank, "this process's rank under mpirun (0 otherwise)"},
           {"processes", "", 0, 0, processes, "the number of processes under mpirun (1 otherwise)"},
           {"clear", "", 0, 0, clear, "forget the model and its section copies"},
       }},
  };
  // Built once, at the first call, as a copy of the table above with the forms of the dynamic
  // analysis added; the table above stays as it is.
  static const std::vector<Command> withDynamics = [] {
    std::vector<Command> commands = all;
    const std::vector<Form> more = dynamicModelForms();
    // The model command is the table's only entry, so index 0 is the one to extend.
    auto& forms = commands[0].subcommands;
    // Before "rank", "processes" and "clear".
    forms.insert(forms.end() - 3, more.begin(), more.end());
    return commands;
  }();
  // The reference is to a static object, so callers may keep it, and pointers into it, for as long
  // as the program runs normally.
  return withDynamics;
}

}  // namespace zdx::driver
