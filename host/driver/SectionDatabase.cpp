/*
 * Keeps the records of sections in a data channel and saves or restores all sections of a run in
 * one go. For each section a short-lived SectionRecordChannel is put before the shared channel, so
 * that whatever the section sends or receives is filed under its own tag and the commit tag.
 * Saving is one pass over the tags; restoring is two, a trial on copies and then the real
 * sections. Channels and sections report failure as a negative number, which is turned into a
 * ScriptError here.
 */
#include "host/driver/SectionDatabase.h"

#include <filesystem>
#include <system_error>

#include "host/ChannelRecord.h"
#include "host/FileChannel.h"
#include "host/MemoryChannel.h"
#include "host/driver/ScriptError.h"
#include "host/driver/Sections.h"

namespace zdx::driver {

// The unnamed first parameter is the plug-in's dbTag, dropped on purpose. Sections 7 and 8 that
// both pass 0 at commit tag 3 are stored under (7, 3) and (8, 3).
int SectionRecordChannel::transmitVector(int, int commitTag, const Vector& record, const void* peer) {
  return store.transmitVector(key, commitTag, record, peer);
}

// Must use the same pair as transmitVector: a record is found again only under the tag of the
// section that sent it.
int SectionRecordChannel::receiveVector(int, int commitTag, Vector& record, const void* peer) {
  return store.receiveVector(key, commitTag, record, peer);
}

int SectionRecordChannel::transmitID(int, int commitTag, const ID& record, const void* peer) {
  return store.transmitID(key, commitTag, record, peer);
}

int SectionRecordChannel::receiveID(int, int commitTag, ID& record, const void* peer) {
  return store.receiveID(key, commitTag, record, peer);
}

// The constructor is private, so std::make_unique could not call it; hence the plain new, owned at
// once by the returned pointer.
std::unique_ptr<SectionDatabase> SectionDatabase::inMemory() {
  return std::unique_ptr<SectionDatabase>(
      new SectionDatabase(std::make_unique<MemoryChannel>(), "memory"));
}

std::unique_ptr<SectionDatabase> SectionDatabase::inFolder(const std::string& command,
                                                           const std::string& folder) {
  if (folder.empty()) throw ScriptError(command + ": the database folder name is empty");
  // Only builds the error; each caller throws it, so the exits stay visible in the code below.
  const auto refuse = [&](const std::string& reason) {
    return ScriptError(command + ": cannot open the database folder " + quoted(folder) + ": " + reason);
  };
  // Made here rather than by the channel, so that the message can say why it failed.
  std::error_code error;
  // Missing parent folders are made as well. The returned bool is ignored because it is false for
  // a folder that already exists, which is fine here; only the error code tells of a failure.
  std::filesystem::create_directories(folder, error);
  if (error) throw refuse(error.message());
  // With an error code this call returns false instead of throwing, so a path that cannot be
  // examined is refused as well.
  if (!std::filesystem::is_directory(folder, error)) throw refuse("not a folder");
  auto channel = std::make_unique<FileChannel>(folder);
  // The channel is still local here, so a failed set-up destroys it and no half-open database
  // reaches the caller.
  if (const int result = channel->setUpConnection(); result != ChannelResult::ok) {
    throw refuse(channelResultText(result));
  }
  return std::unique_ptr<SectionDatabase>(new SectionDatabase(std::move(channel), folder));
}

std::string channelResultText(int result) {
  // Numbers outside the list end as "failure"; the save and restore messages print the number
  // beside the text, so it can still be identified.
  switch (result) {
    case ChannelResult::noRecord: return "no record";
    case ChannelResult::wrongCount: return "a record of another size";
    case ChannelResult::corrupt: return "a damaged record";
    case ChannelResult::ioError: return "an input or output error";
    case ChannelResult::badRecord: return "a record without storage";
    case ChannelResult::notConnected: return "no connection";
    case ChannelResult::unexpectedTags: return "a record of other tags";
    case ChannelResult::timedOut: return "no answer in time";
    default: return "failure";
  }
}

void saveSections(const std::string& command, SectionDatabase* database, Sections& sections,
                  int commitTag) {
  if (database == nullptr) {
    throw ScriptError(command + ": no database is open; open one with \"database memory\" or "
                      "\"database file FOLDER\"");
  }
  // Stops at the first failure, and what was sent before stays sent: with tags 2, 5 and 9, a
  // failure at 5 leaves 2 stored and 9 untried.
  for (const int tag : sections.tags()) {
    SectionRecordChannel channel(database->channel(), tag);
    const int result = sections.find(command, tag).sendSelf(commitTag, channel);
    if (result < 0) {
      throw ScriptError(command + ": " + sectionName(tag) + " was not saved at commit tag " +
                        std::to_string(commitTag) + " (" + channelResultText(result) + ", result " +
                        std::to_string(result) + ")");
    }
  }
}

void restoreSections(const std::string& command, SectionDatabase* database, Sections& sections,
                     int commitTag) {
  if (database == nullptr) {
    throw ScriptError(command + ": no database is open; open one with \"database memory\" or "
                      "\"database file FOLDER\"");
  }
  ObjectBroker broker;
  // Taken once, so both passes visit the same sections in the same order.
  const std::vector<int> all = sections.tags();
  const auto failed = [&](int tag, int result) {
    return ScriptError(command + ": " + sectionName(tag) + " was not restored from commit tag " +
                       std::to_string(commitTag) + " (" + channelResultText(result) + ", result " +
                       std::to_string(result) + ")");
  };
  // First every record into a copy, so that a missing or unfit record leaves every section as it was.
  for (const int tag : all) {
    Section& original = sections.find(command, tag);
    // The copy belongs to this function. The result and the tag are read from it first and it is
    // deleted before either check can throw, so a refused record does not leak it.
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
  // Reached only when every copy was restored with its own tag. The records are read from the
  // channel a second time, so the results are checked again.
  for (const int tag : all) {
    SectionRecordChannel channel(database->channel(), tag);
    const int result = sections.find(command, tag).recvSelf(commitTag, channel, broker);
    if (result < 0) throw failed(tag, result);
  }
}

}  // namespace zdx::driver
