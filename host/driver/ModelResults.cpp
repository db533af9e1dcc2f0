/*
 * Answers the model subcommands that read or set fibre angles, read strains and resultants, and
 * solve in load steps. Each command turns its words into tags, angles or time-factor pairs, asks
 * the session's model, and packs the answer into a Tcl object. The per-element readings share one
 * routine that takes the model query as a member pointer. A word that cannot be used becomes a
 * ScriptError that starts with the command's name.
 */
#include "host/driver/ModelResults.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/CommandWords.h"
#include "host/history/HistoryError.h"
#include "host/history/TimeFunction.h"
#include "host/session/ModelEngine.h"
#include "host/session/ScriptError.h"
#include "host/session/Session.h"

namespace zdx::driver {
namespace {

// The new list has no references yet, so whoever receives it takes it over; appending it to
// another list does that.
Tcl_Obj* doubles(const std::array<double, 3>& values) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const double value : values) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewDoubleObj(value));
  return list;
}

using Model = session::ModelEngine;
using PointQuery = std::array<double, 3> (Model::*)(int, int) const;

// Three values at one integration point, or a list of them at every point of the element.
Tcl_Obj* atPoints(Session& session, const Call& call, PointQuery query) {
  // Points count from 0, and an explicit point goes to the query unshifted. For an element with 4
  // points, naming point 3 gives one flat triple, the same as the last of the four triples
  // returned when no point is named.
  const Model& model = session.model();
  const int tag = tagWord(call, 0, "element tag");
  if (call.count > 1) return doubles((model.*query)(tag, tagWord(call, 1, "integration point")));
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  const int count = model.pointCount(tag);
  for (int p = 0; p < count; ++p) Tcl_ListObjAppendElement(nullptr, list, doubles((model.*query)(tag, p)));
  return list;
}

// The elements of a region's name, or of a list of element tags.
std::vector<int> elementTarget(Session& session, const Call& call, int i) {
  const std::string word = call.word(i);
  // Region names are tried first, so a region called 5 hides element 5 here.
  for (const auto& name : session.model().regionNames()) {
    if (name == word) return session.model().regionElementTags(word);
  }
  std::vector<int> tags;
  TclCount count = 0;
  Tcl_Obj** items = nullptr;
  // An empty list is refused as well, so callers never get an empty result from a list of tags.
  // The null interpreter keeps Tcl from leaving its own message, since the error below covers both
  // readings of the word.
  bool all = Tcl_ListObjGetElements(nullptr, call.words[i], &count, &items) == TCL_OK && count > 0;
  for (TclCount k = 0; all && k < count; ++k) {
    int tag = 0;
    // The first word that is no integer ends the loop; the tag pushed for it never gets out,
    // because the throw follows.
    all = parseIntWord(Tcl_GetString(items[k]), tag);
    tags.push_back(tag);
  }
  if (!all)
    throw ScriptError(call.command + ": no region named " + quoted(word) +
                      " (and it is not a list of element tags)");
  return tags;
}

}  // namespace

double angleWord(const Call& call, Tcl_Obj* word) {
  double value = 0;
  // Tcl reads words such as Inf as doubles, so conversion alone does not ensure a finite angle.
  if (Tcl_GetDoubleFromObj(nullptr, word, &value) != TCL_OK || !std::isfinite(value)) {
    throw ScriptError(call.command + ": the fibre angle must be a finite number of degrees, not " +
                      quoted(Tcl_GetString(word)));
  }
  return value;
}

Tcl_Obj* modelOrientation(Session& session, const Call& call) {
  const std::vector<int> tags = elementTarget(session, call, 0);
  Model& model = session.model();
  // With a second word the command sets one angle on every target and has no result, hence the
  // null return.
  if (call.count > 1) {
    const double degrees = angleWord(call, call.words[1]);
    for (const int tag : tags) model.angle(tag);  // every tag known before any changes
    for (const int tag : tags) model.setAngle(tag, degrees);
    return nullptr;
  }
  // Only an element named by its plain tag gives a bare number. Asking for 7 returns one angle,
  // while a region holding just element 7 returns a list of one, so a script reading a region can
  // loop over it whatever its size.
  if (tags.size() == 1 && call.word(0) == std::to_string(tags[0])) return Tcl_NewDoubleObj(model.angle(tags[0]));
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const int tag : tags) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewDoubleObj(model.angle(tag)));
  return list;
}

Tcl_Obj* modelStrain(Session& session, const Call& call) { return atPoints(session, call, &Model::pointStrain); }

Tcl_Obj* modelMaterialStrain(Session& session, const Call& call) {
  return atPoints(session, call, &Model::pointMaterialStrain);
}

Tcl_Obj* modelMaterialResultant(Session& session, const Call& call) {
  return atPoints(session, call, &Model::pointMaterialResultant);
}

Tcl_Obj* modelNodeStrain(Session& session, const Call& call) {
  return doubles(session.model().nodeStrain(tagWord(call, 0, "node tag")));
}

// model steps FILE.pvd COUNT ?FACTOR? ?-ascii?: COUNT steps at the times k / COUNT, each with
// every load and imposed displacement scaled by the factor at its time.
Tcl_Obj* modelSteps(Session& session, const Call& call) {
  // Words 0 and 1 are the file and the step count, so the optional words start at 2 and may come
  // in either order.
  int next = 2;
  bool ascii = false;
  std::vector<double> pairs{0.0, 0.0, 1.0, 1.0};  // a ramp from 0 to 1
  for (; next < call.count; ++next) {
    const std::string word = call.word(next);
    if (word == "-ascii") {
      ascii = true;
      continue;
    }
    TclCount count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, call.words[next], &count, &items) != TCL_OK) {
      throw ScriptError(call.command + ": expected a list of times and factors but got " + quoted(word));
    }
    // A given list replaces the default ramp entirely, and a later list replaces an earlier one.
    // Times and factors alternate: 0 2 1 4 means factor 2 at time 0 and factor 4 at time 1.
    pairs.clear();
    for (TclCount k = 0; k < count; ++k) pairs.push_back(number(call, items[k]));
  }
  const int count = tagWord(call, 1, "step count");
  // Step times are fractions of the count, so zero would leave nothing to divide by.
  if (count < 1) throw ScriptError(call.command + ": the step count must be at least 1, not " + call.word(1));
  history::TimeFunction factor;
  // Only building the function is covered here; it turns a refused list into an error that names
  // the command.
  try {
    factor = history::TimeFunction::fromList(pairs, "the load factor");
  } catch (const history::HistoryError& failure) {
    throw ScriptError(call.command + ": " + failure.what());
  }
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  // The command's result is the list of file names that the solve hands back.
  for (const auto& file : session.model().solveInSteps(call.word(0), history::loadSteps(count, factor), ascii)) {
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(file.c_str(), -1));
  }
  return result;
}

}  // namespace zdx::driver
