/*
 * Writes responses of sections to files, one row per recorder and step. Adding a recorder checks
 * the request, has each section build its response, names the columns and opens the recorder.
 * Recording then makes two passes over the recorders: the first fills each one's row buffer, the
 * second writes the buffers. Step count and time are shared by the recorders, so one added late
 * starts at the next step of the run, not at 1. Recorders keep pointers to sections, so a section
 * has to outlive the recorders that use it.
 */
#include "host/session/Recorders.h"

#include <filesystem>
#include <utility>

#include "host/session/RecordColumns.h"
#include "host/session/ScriptError.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace zdx::session {

// Numbers, step and time carry on: after recorders 1 and 2 are cleared, the next one is 3.
void Recorders::clear() { recorders.clear(); }

void Recorders::requireUnrecorded(const std::string& command, int tag, const Section& section) const {
  for (const auto& [number, recorder] : recorders) {
    if (recorder->records(&section)) {
      throw ScriptError(command + ": " + sectionName(tag) + " is recorded by recorder " + std::to_string(number) +
                        "; close it first with \"recorder close " + std::to_string(number) + "\"");
    }
  }
}

int Recorders::add(const std::string& command, Sections& sections, RecordFormat format, const std::string& path,
                   const std::vector<int>& sectionTags, const std::vector<std::string>& words, bool withTime) {
  if (sectionTags.empty()) throw ScriptError(command + ": no section tags given");
  if (words.empty()) throw ScriptError(command + ": no response given");
  if (path.empty()) throw ScriptError(command + ": the file name is empty");
  std::vector<Section*> targets;
  for (const int tag : sectionTags) {
    Section& found = sections.find(command, tag);
    for (const Section* earlier : targets) {
      // Compared by address among the sections found so far; tags 1, 2, 1 fail at the third.
      if (earlier == &found) throw ScriptError(command + ": " + sectionName(tag) + " is given twice");
    }
    targets.push_back(&found);
  }
  // Two recorders on one file would write over each other.
  std::error_code ignored;
  // Canonical paths are compared so that two spellings of one existing file, such as out.txt and
  // ./out.txt, count as the same.
  const auto same = std::filesystem::weakly_canonical(path, ignored);
  for (const auto& [number, recorder] : recorders) {
    if (std::filesystem::weakly_canonical(recorder->path(), ignored) == same) {
      throw ScriptError(command + ": " + quoted(path) + " is already written by recorder " +
                        std::to_string(number));
    }
  }

  std::vector<const char*> argv;
  for (const auto& word : words) argv.push_back(word.c_str());
  // The closing null is not counted: two words give argc 2 and three pointers. The pointers stay
  // good because the words are not changed below.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  XmlStream header;
  header.openTag("ZdxRecorder");
  header.addAttribute("response", joined(words).c_str());
  std::vector<RecordedResponse> responses;
  // Until they are handed to the recorder, the responses are raw pointers owned here, so a section
  // that throws or makes none must not leave the earlier ones behind.
  const auto dropResponses = [&responses] {
    for (auto& made : responses) delete made.response;
    responses.clear();
  };
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Response* made = nullptr;
    try {
      made = targets[i]->createResponse(argv.data(), argc, header);
    } catch (...) {
      dropResponses();
      throw;
    }
    // Whatever the section left open belongs to its own header.
    header.closeDownTo(1);
    if (made == nullptr) {
      dropResponses();
      throw ScriptError(command + ": " + sectionName(sectionTags[i]) + " has no response " +
                        quoted(joined(words)));
    }
    responses.push_back({sectionTags[i], targets[i], asResponseView(made)});
  }
  // The names of the columns, from each response's value as made and its section's codes.
  std::vector<std::string> columns;
  for (const RecordedResponse& entry : responses) {
    const Vector* value = entry.response->information().asVector();
    const int count = value == nullptr ? 0 : value->size;
    const ID& codes = entry.section->getComponentCodes();
    const int order = entry.section->getComponentCount();
    std::vector<int> codeList;
    // Takes the shorter of the two lengths: order 4 with 3 codes gives 3 codes, while the order is
    // still passed on as 4.
    for (int i = 0; i < order && i < codes.size && codes.data != nullptr; ++i) codeList.push_back(codes(i));
    const auto named = responseColumns(entry.tag, words[0], codeList, order,
                                       static_cast<std::size_t>(count > 0 ? count : 0));
    columns.insert(columns.end(), named.begin(), named.end());
  }
  // The counter moves on only after the recorder is open and stored, so a failed attempt uses up
  // no number.
  const int number = nextRecorder;
  std::vector<const Recorder*> others;
  for (const auto& [other, open] : recorders) others.push_back(open.get());
  auto recorder = Recorder::open(command, number, format, path, std::move(header), std::move(responses), others,
                                 columns, withTime);
  recorders.emplace(number, std::move(recorder));
  ++nextRecorder;
  return number;
}

void Recorders::close(const std::string& command, int number) {
  if (recorders.erase(number) == 0) {
    throw ScriptError(command + ": no recorder " + std::to_string(number));
  }
}

int Recorders::record(const std::string& command, std::optional<double> at) {
  // Every response is fetched before anything is written, so a failing step writes no row at all.
  // Each recorder's row is filled in the recorder's own vector, kept from step to step.
  for (const auto& [number, recorder] : recorders) {
    std::vector<double>& row = recorder->rowValues();
    // Empties the row but keeps its memory. Values are then appended in the order of the
    // responses, which is also the order the column names were built in.
    row.clear();
    for (const RecordedResponse& entry : recorder->responses()) {
      Sections::requireFullDeformation(command, entry.tag, *entry.section);
      const int status = entry.response->fetch();
      if (status < 0) [[unlikely]] {
        throw ScriptError(command + ": recorder " + std::to_string(number) + " could not fetch the response of " +
                          sectionName(entry.tag) + " (status " + std::to_string(status) + ")");
      }
      const Vector* values = entry.response->information().asVector();
      if (values == nullptr) [[unlikely]] {
        throw ScriptError(command + ": recorder " + std::to_string(number) + ": the response of " +
                          sectionName(entry.tag) + " holds no values");
      }
      const Vector& held = Sections::checked(command, entry.tag, *values);
      if (held.size > 0) row.insert(row.end(), held.data, held.data + held.size);
    }
  }
  // Reached only when every fetch succeeded, so a failed fetch leaves step and time as they were.
  ++step;
  // Without a new time the last one stays: a step at 0.5 followed by one without a time is written
  // as 0.5 again.
  if (at) time = *at;
  // A file that cannot be written does not keep the step from the others.
  std::string firstFailure;
  for (const auto& numbered : recorders) {
    Recorder& recorder = *numbered.second;
    try {
      recorder.writeRow(command, step, time, recorder.rowValues());
    } catch (const ScriptError& failure) {
      if (firstFailure.empty()) firstFailure = failure.what();
    }
  }
  // The step has been counted by now, so the call after a failed write gets the next number.
  if (!firstFailure.empty()) throw ScriptError(firstFailure);
  return step;
}

}  // namespace zdx::session
