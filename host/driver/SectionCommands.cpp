// The section commands: section, and the subcommands of sec.
#include <string>
#include <vector>

#include "host/driver/CommandTable.h"
#include "host/session/ScriptError.h"
#include "host/session/Session.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace zdx::driver {

using session::Sections;
using session::Table;
namespace {

// section TYPE TAG ?ARG ...?
Tcl_Obj* createSection(Session& session, const Call& call) {
  return intObject(session.createSection(call.command, call.word(0), wordsFrom(call, 1)));
}

// The numbers go straight into the sections' work vector, which keeps its storage while the count
// stays the same: a step of unchanged size makes no storage request.
Tcl_Obj* trial(Session& session, const Call& call) {
  Sections& sections = session.section();
  const int tag = tagWord(call, 0);
  Vector& values = sections.trialValues();
  readNumbers(call, 1, values);
  sections.setTrialDeformation(call.command, tag, values);
  return nullptr;
}

Tcl_Obj* vectorList(const Vector& vector) { return listOf(vector.data, vector.size); }
Tcl_Obj* doubleObject(double value) { return Tcl_NewDoubleObj(value); }

Tcl_Obj* textObject(const std::string& text) {
  return Tcl_NewStringObj(text.data(), static_cast<TclCount>(text.size()));
}

// `sec NAME TAG` that answers: the section's answer, made a Tcl value by `result`.
template <auto query, auto result>
Tcl_Obj* answer(Session& session, const Call& call) {
  return result((session.section().*query)(call.command, tagWord(call, 0)));
}

// `sec NAME TAG` that answers a matrix, as a list of rows; an unchanged matrix is answered with the
// value made the last time.
template <auto query>
Tcl_Obj* matrixAnswer(Session& session, const Call& call) {
  return rowsOf((session.section().*query)(call.command, tagWord(call, 0)), call.cache);
}

// `sec NAME TAG` that changes the section's state, with an empty result.
template <auto change>
Tcl_Obj* act(Session& session, const Call& call) {
  (session.section().*change)(call.command, tagWord(call, 0));
  return nullptr;
}

// The session checks the flexibility against the tangent (and warns once), so it answers a copy.
Tcl_Obj* flexibility(Session& session, const Call& call) {
  const Table table = session.flexibility(call.command, tagWord(call, 0));
  Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < table.rows; ++i) {
    const auto at = static_cast<std::size_t>(i) * static_cast<std::size_t>(table.cols);
    Tcl_ListObjAppendElement(nullptr, rows, listOf(table.values.data() + at, table.cols));
  }
  return rows;
}

Tcl_Obj* removeSection(Session& session, const Call& call) {
  session.removeSection(call.command, tagWord(call, 0));
  return nullptr;
}
Tcl_Obj* tags(Session& session, const Call&) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const int tag : session.tags()) Tcl_ListObjAppendElement(nullptr, list, intObject(tag));
  return list;
}

}  // namespace

const std::vector<Command>& sectionCommands() {
  static const std::vector<Command> all = {
      {"section",
       {"section", "TYPE TAG ?ARG ...?", 1, -1, createSection,
        "create a section with the plug-in for TYPE, which reads\nTAG and the ARGs; returns TAG"},
       {}},
      {"sec",
       {},
       {
           {"trial", "TAG ?VALUE ...?", 1, -1, trial, "set the trial deformation"},
           {"deformation", "TAG", 1, 1, answer<&Sections::deformation, vectorList>,
            "the trial deformation, as a list"},
           {"resultant", "TAG", 1, 1, answer<&Sections::resultant, vectorList>,
            "the stress resultant, as a list (for Plenarix only\nentries 0 to 2, the membrane forces, carry values)"},
           {"tangent", "TAG", 1, 1, matrixAnswer<&Sections::tangent>, "the section tangent, as a list of rows"},
           {"initialTangent", "TAG", 1, 1, matrixAnswer<&Sections::initialTangent>,
            "the initial tangent, as a list of rows"},
           {"flexibility", "TAG", 1, 1, flexibility,
            "what the section answers as its flexibility, as a list\nof rows; for Plenarix a copy of the tangent, NOT an\ninverse (warned once per run)"},
           {"density", "TAG", 1, 1, answer<&Sections::areaDensity, doubleObject>, "the mass per unit area"},
           {"describe", "TAG", 1, 1, answer<&Sections::describe, textObject>,
            "the section's own description, as text"},
           {"commit", "TAG", 1, 1, act<&Sections::commit>, "commit the trial state"},
           {"revert", "TAG", 1, 1, act<&Sections::revert>, "go back to the last committed state"},
           {"revertToStart", "TAG", 1, 1, act<&Sections::revertToStart>, "go back to the initial state"},
           {"remove", "TAG", 1, 1, removeSection, "delete the section"},
           {"tags", "", 0, 0, tags, "the tags of all sections, ascending"},
       }},
  };
  return all;
}

}  // namespace zdx::driver
