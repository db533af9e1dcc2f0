#include "host/driver/SectionDatabase.h"

#include <filesystem>
#include <system_error>

#include "host/ChannelRecord.h"
#include "host/FileChannel.h"
#include "host/MemoryChannel.h"
#include "host/driver/ScriptError.h"

namespace zdx::driver {

int SectionRecordChannel::transmitVector(int, int commitTag, const Vector& record, const void* peer) {
  return store.transmitVector(key, commitTag, record, peer);
}

int SectionRecordChannel::receiveVector(int, int commitTag, Vector& record, const void* peer) {
  return store.receiveVector(key, commitTag, record, peer);
}

int SectionRecordChannel::transmitID(int, int commitTag, const ID& record, const void* peer) {
  return store.transmitID(key, commitTag, record, peer);
}

int SectionRecordChannel::receiveID(int, int commitTag, ID& record, const void* peer) {
  return store.receiveID(key, commitTag, record, peer);
}

std::unique_ptr<SectionDatabase> SectionDatabase::inMemory() {
  return std::unique_ptr<SectionDatabase>(
      new SectionDatabase(std::make_unique<MemoryChannel>(), "memory"));
}

std::unique_ptr<SectionDatabase> SectionDatabase::inFolder(const std::string& command,
                                                           const std::string& folder) {
  if (folder.empty()) throw ScriptError(command + ": the database folder name is empty");
  const auto refuse = [&](const std::string& reason) {
    return ScriptError(command + ": cannot open the database folder " + quoted(folder) + ": " + reason);
  };
  // Made here rather than by the channel, so that the message can say why it failed.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw refuse(error.message());
  if (!std::filesystem::is_directory(folder, error)) throw refuse("not a folder");
  auto channel = std::make_unique<FileChannel>(folder);
  if (const int result = channel->setUpConnection(); result != ChannelResult::ok) {
    throw refuse(channelResultText(result));
  }
  return std::unique_ptr<SectionDatabase>(new SectionDatabase(std::move(channel), folder));
}

std::string channelResultText(int result) {
  switch (result) {
    case ChannelResult::noRecord: return "no record";
    case ChannelResult::wrongCount: return "a record of another size";
    case ChannelResult::corrupt: return "a damaged record";
    case ChannelResult::ioError: return "an input or output error";
    case ChannelResult::badRecord: return "a record without storage";
    case ChannelResult::notConnected: return "no connection";
    case ChannelResult::unexpectedTags: return "a record of other tags";
    default: return "failure";
  }
}

}  // namespace zdx::driver
