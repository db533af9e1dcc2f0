#include "host/driver/Session.h"

#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>
#include <utility>

#include "boundary/services/ErrorStream.h"
#include "host/CommandWords.h"
#include "host/driver/ScriptError.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "tagged/TaggedObjectIter.h"

namespace zdx::driver {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string sectionName(int tag) { return "section " + std::to_string(tag); }

void deleteSection(Section* section) { delete static_cast<TaggedObject*>(section); }

// Serves a command's words to the plug-in for the length of one call, whatever way it ends.
class CurrentCommand {
 public:
  explicit CurrentCommand(std::vector<std::string> given) : words(std::move(given)) { words.activate(); }
  ~CurrentCommand() { CommandWords::deactivate(); }
  CurrentCommand(const CurrentCommand&) = delete;
  CurrentCommand& operator=(const CurrentCommand&) = delete;

 private:
  CommandWords words;
};

}  // namespace

Session::Session(std::vector<std::string> pluginSearchPath)
    : errors(std::cerr), registry(std::move(pluginSearchPath), errors) {
  plenarix::bindErrorStream(&errors);
}

Session::~Session() {
  close();
  plenarix::bindErrorStream(nullptr);
}

void Session::close() {
  recorders.clear();
  sections.clear(true);
  database.reset();
  registry.closeAll();
}

Section& Session::section(const std::string& command, int tag) {
  TaggedObject* object = sections.findComponent(tag);
  if (object == nullptr) throw ScriptError(command + ": no section with tag " + std::to_string(tag));
  return *static_cast<Section*>(object);
}

int Session::createSection(const std::string& command, const std::string& type,
                           std::vector<std::string> words) {
  const SectionCommandFunction makeSection = registry.sectionCommand(command, type);
  const std::string given = joined(words);
  void* made = nullptr;
  {
    CurrentCommand current(std::move(words));
    try {
      made = makeSection();
    } catch (const std::bad_alloc&) {
      throw ScriptError(command + ": out of memory in ZDX_" + type);
    } catch (const std::exception& failure) {
      throw ScriptError(command + ": ZDX_" + type + " failed: " + failure.what());
    } catch (...) {
      throw ScriptError(command + ": ZDX_" + type + " failed");
    }
  }
  if (made == nullptr) {
    throw ScriptError(command + ": the plug-in " + quoted(type) + " made no section from " +
                      quoted(given) + " (its message is on standard error)");
  }
  Section* created = asSection(made);
  const int tag = created->getTag();
  if (sections.findComponent(tag) != nullptr) {
    deleteSection(created);
    throw ScriptError(command + ": a section with tag " + std::to_string(tag) + " already exists");
  }
  if (!sections.addComponent(created)) {
    deleteSection(created);
    throw ScriptError(command + ": section " + std::to_string(tag) + " could not be stored");
  }
  return tag;
}

std::vector<int> Session::tags() {
  std::vector<int> result;
  result.reserve(static_cast<std::size_t>(sections.componentCount()));
  TaggedObjectIter& each = sections.iterate();
  while (TaggedObject* object = each.next()) result.push_back(object->getTag());
  return result;
}

void Session::removeSection(const std::string& command, int tag) {
  Section& found = section(command, tag);
  for (const auto& [number, recorder] : recorders) {
    if (recorder->records(&found)) {
      throw ScriptError(command + ": " + sectionName(tag) + " is recorded by recorder " +
                        std::to_string(number) + "; close it first with \"recorder close " +
                        std::to_string(number) + "\"");
    }
  }
  sections.removeComponent(tag);
  deleteSection(&found);
}

void Session::requireFullDeformation(const std::string& command, int tag, Section& found) {
  const int held = found.getDeformation().size;
  const int order = found.getComponentCount();
  if (held != order) {
    throw ScriptError(command + ": " + sectionName(tag) + " holds a trial deformation of " +
                      std::to_string(held) + " values but has " + std::to_string(order) +
                      " components; set all of them with \"sec trial " + std::to_string(tag) +
                      " ...\"");
  }
}

void Session::requireStatus(const std::string& command, int tag, const char* operation, int status) {
  if (status < 0) {
    throw ScriptError(command + ": " + operation + " of " + sectionName(tag) + " failed with status " +
                      std::to_string(status));
  }
}

std::vector<double> Session::valuesOf(const std::string& command, int tag, const Vector& vector) {
  if (vector.size <= 0) return {};
  if (vector.data == nullptr) {
    throw ScriptError(command + ": " + sectionName(tag) + " answered a vector without values");
  }
  return std::vector<double>(vector.data, vector.data + vector.size);
}

Table Session::tableOf(const std::string& command, int tag, const Matrix& matrix) {
  Table table;
  if (matrix.rows <= 0 || matrix.cols <= 0) return table;
  if (matrix.data == nullptr) {
    throw ScriptError(command + ": " + sectionName(tag) + " answered a matrix without values");
  }
  table.rows = matrix.rows;
  table.cols = matrix.cols;
  table.values.resize(static_cast<std::size_t>(matrix.rows) * static_cast<std::size_t>(matrix.cols));
  // Stored column by column; handed out row by row.
  for (int i = 0; i < matrix.rows; ++i) {
    for (int j = 0; j < matrix.cols; ++j) {
      table.values[static_cast<std::size_t>(i) * static_cast<std::size_t>(matrix.cols) +
                   static_cast<std::size_t>(j)] = matrix(i, j);
    }
  }
  return table;
}

void Session::setTrialDeformation(const std::string& command, int tag,
                                  const std::vector<double>& values) {
  Section& found = section(command, tag);
  const int count = static_cast<int>(values.size());
  Vector deformation(count);
  if (deformation.size != count) {
    throw ScriptError(command + ": no memory for " + std::to_string(count) + " values");
  }
  for (int i = 0; i < count; ++i) deformation(i) = values[static_cast<std::size_t>(i)];
  requireStatus(command, tag, "setting the trial deformation", found.setTrialSectionDeformation(deformation));
}

std::vector<double> Session::deformation(const std::string& command, int tag) {
  return valuesOf(command, tag, section(command, tag).getDeformation());
}

std::vector<double> Session::resultant(const std::string& command, int tag) {
  Section& found = section(command, tag);
  requireFullDeformation(command, tag, found);
  return valuesOf(command, tag, found.getResultant());
}

Table Session::tangent(const std::string& command, int tag) {
  Section& found = section(command, tag);
  requireFullDeformation(command, tag, found);
  return tableOf(command, tag, found.getSectionTangent());
}

Table Session::initialTangent(const std::string& command, int tag) {
  Section& found = section(command, tag);
  requireFullDeformation(command, tag, found);
  return tableOf(command, tag, found.getInitialTangent());
}

Table Session::flexibility(const std::string& command, int tag) {
  Section& found = section(command, tag);
  requireFullDeformation(command, tag, found);
  return tableOf(command, tag, found.getSectionFlexibility());
}

double Session::areaDensity(const std::string& command, int tag) {
  return section(command, tag).getAreaDensity();
}

std::string Session::describe(const std::string& command, int tag) {
  Section& found = section(command, tag);
  std::ostringstream text;
  TextStream stream(text);
  found.describe(stream, 0);
  return text.str();
}

void Session::commit(const std::string& command, int tag) {
  requireStatus(command, tag, "commit", section(command, tag).commitTrial());
}

void Session::revert(const std::string& command, int tag) {
  requireStatus(command, tag, "revert", section(command, tag).revertToCommitted());
}

void Session::revertToStart(const std::string& command, int tag) {
  requireStatus(command, tag, "revert to start", section(command, tag).revertToInitial());
}

int Session::addRecorder(const std::string& command, RecordFormat format, const std::string& path,
                         const std::vector<int>& sectionTags, const std::vector<std::string>& words) {
  if (sectionTags.empty()) throw ScriptError(command + ": no section tags given");
  if (words.empty()) throw ScriptError(command + ": no response given");
  if (path.empty()) throw ScriptError(command + ": the file name is empty");
  std::vector<Section*> targets;
  for (const int tag : sectionTags) {
    Section& found = section(command, tag);
    for (const Section* earlier : targets) {
      if (earlier == &found) throw ScriptError(command + ": " + sectionName(tag) + " is given twice");
    }
    targets.push_back(&found);
  }
  // Two recorders on one file would write over each other.
  std::error_code ignored;
  const auto same = std::filesystem::weakly_canonical(path, ignored);
  for (const auto& [number, recorder] : recorders) {
    if (std::filesystem::weakly_canonical(recorder->path(), ignored) == same) {
      throw ScriptError(command + ": " + quoted(path) + " is already written by recorder " +
                        std::to_string(number));
    }
  }

  std::vector<const char*> argv;
  for (const auto& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  XmlStream header;
  header.openTag("ZdxRecorder");
  header.addAttribute("response", joined(words).c_str());
  std::vector<RecordedResponse> responses;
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
  const int number = nextRecorder;
  auto recorder = Recorder::open(command, number, format, path, std::move(header), std::move(responses));
  recorders.emplace(number, std::move(recorder));
  ++nextRecorder;
  return number;
}

void Session::closeRecorder(const std::string& command, int number) {
  if (recorders.erase(number) == 0) {
    throw ScriptError(command + ": no recorder " + std::to_string(number));
  }
}

int Session::record(const std::string& command) {
  // Every response is fetched before anything is written, so a failing step writes no row at all.
  std::vector<std::pair<Recorder*, std::vector<double>>> rows;
  for (const auto& [number, recorder] : recorders) {
    std::vector<double> row;
    for (const RecordedResponse& entry : recorder->responses()) {
      const std::string where = "recorder " + std::to_string(number);
      requireFullDeformation(command, entry.tag, *entry.section);
      const int status = entry.response->fetch();
      if (status < 0) {
        throw ScriptError(command + ": " + where + " could not fetch the response of " +
                          sectionName(entry.tag) + " (status " + std::to_string(status) + ")");
      }
      const Vector* values = entry.response->information().asVector();
      if (values == nullptr) {
        throw ScriptError(command + ": " + where + ": the response of " + sectionName(entry.tag) +
                          " holds no values");
      }
      const std::vector<double> copied = valuesOf(command, entry.tag, *values);
      row.insert(row.end(), copied.begin(), copied.end());
    }
    rows.emplace_back(recorder.get(), std::move(row));
  }
  ++step;
  // A file that cannot be written does not keep the step from the others.
  std::string firstFailure;
  for (const auto& [recorder, row] : rows) {
    try {
      recorder->writeRow(command, step, row);
    } catch (const ScriptError& failure) {
      if (firstFailure.empty()) firstFailure = failure.what();
    }
  }
  if (!firstFailure.empty()) throw ScriptError(firstFailure);
  return step;
}

void Session::openMemoryDatabase() { database = SectionDatabase::inMemory(); }

void Session::openFileDatabase(const std::string& command, const std::string& folder) {
  auto opened = SectionDatabase::inFolder(command, folder);
  database = std::move(opened);
}

void Session::save(const std::string& command, int commitTag) {
  if (!database) {
    throw ScriptError(command + ": no database is open; open one with \"database memory\" or "
                      "\"database file FOLDER\"");
  }
  for (const int tag : tags()) {
    SectionRecordChannel channel(database->channel(), tag);
    const int result = section(command, tag).sendSelf(commitTag, channel);
    if (result < 0) {
      throw ScriptError(command + ": " + sectionName(tag) + " was not saved at commit tag " +
                        std::to_string(commitTag) + " (" + channelResultText(result) + ", result " +
                        std::to_string(result) + ")");
    }
  }
}

void Session::restore(const std::string& command, int commitTag) {
  if (!database) {
    throw ScriptError(command + ": no database is open; open one with \"database memory\" or "
                      "\"database file FOLDER\"");
  }
  ObjectBroker broker;
  const std::vector<int> all = tags();
  const auto failed = [&](int tag, int result) {
    return ScriptError(command + ": " + sectionName(tag) + " was not restored from commit tag " +
                       std::to_string(commitTag) + " (" + channelResultText(result) + ", result " +
                       std::to_string(result) + ")");
  };
  // First every record into a copy, so that a missing or unfit record leaves every section as it was.
  for (const int tag : all) {
    Section& original = section(command, tag);
    Section* copy = original.clone();
    if (copy == nullptr) throw ScriptError(command + ": " + sectionName(tag) + " could not be copied");
    SectionRecordChannel channel(database->channel(), tag);
    const int result = copy->recvSelf(commitTag, channel, broker);
    const int restoredTag = copy->getTag();
    deleteSection(copy);
    if (result < 0) throw failed(tag, result);
    // The storage keeps each section under its tag; a record naming another tag would break that.
    if (restoredTag != tag) {
      throw ScriptError(command + ": the record of " + sectionName(tag) + " at commit tag " +
                        std::to_string(commitTag) + " names tag " + std::to_string(restoredTag));
    }
  }
  for (const int tag : all) {
    SectionRecordChannel channel(database->channel(), tag);
    const int result = section(command, tag).recvSelf(commitTag, channel, broker);
    if (result < 0) throw failed(tag, result);
  }
}

}  // namespace zdx::driver
