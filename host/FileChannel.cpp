#include "host/FileChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace zdx {

namespace {

std::string recordName(RecordKind kind, int dbTag, int commitTag) {
  return std::string(kind == RecordKind::doubles ? "v" : "i") + std::to_string(dbTag) + "_" +
         std::to_string(commitTag) + ".zdxrec";
}

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { release(); }
  int get() const { return fd; }
  // Closes now; false when the close reported an error (a late write failure).
  bool release() {
    if (fd < 0) return true;
    const int result = ::close(fd);
    fd = -1;
    return result == 0;
  }

 private:
  int fd;
};

bool writeAll(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// readRecord's answer for a file too long to be the record wanted; only its header was read.
constexpr int tooLong = 1;

// For a file too long to be read: wrongCount when its header is one of ours for the right kind
// and claims another count than the target's, corrupt otherwise.
int countInHeader(const std::vector<unsigned char>& header, RecordKind kind, int count) {
  if (header.size() < record_format::headerBytes) return ChannelResult::corrupt;
  const auto little = [&](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value |= static_cast<std::uint32_t>(header[at + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
  };
  if (header[0] != 'Z' || header[1] != 'D' || header[2] != 'X' || header[3] != 'R') return ChannelResult::corrupt;
  if (little(4, 2) != record_format::version || little(6, 2) != static_cast<std::uint32_t>(kind)) {
    return ChannelResult::corrupt;
  }
  const auto stored = static_cast<std::int32_t>(little(16, 4));
  return stored >= 0 && stored != count ? ChannelResult::wrongCount : ChannelResult::corrupt;
}

bool fsyncRetrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

FileChannel::FileChannel(std::string directory) : root(std::move(directory)) {}

int FileChannel::setUpConnection() {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return ChannelResult::ioError;
  return std::filesystem::is_directory(root, error) ? ChannelResult::ok : ChannelResult::ioError;
}

std::string FileChannel::recordPath(RecordKind kind, int dbTag, int commitTag) const {
  return root + "/" + recordName(kind, dbTag, commitTag);
}

int FileChannel::writeRecord(RecordKind kind, int dbTag, int commitTag, const std::vector<unsigned char>& bytes) {
  const std::string finalPath = recordPath(kind, dbTag, commitTag);
  // The temporary file sits in the same directory, so that the rename stays within one file
  // system and is atomic; its leading dot keeps it apart from the record names.
  std::string temporary = root + "/." + recordName(kind, dbTag, commitTag) + ".XXXXXX";
  Descriptor file(::mkstemp(temporary.data()));
  if (file.get() < 0) return ChannelResult::ioError;

  const bool written = writeAll(file.get(), bytes.data(), bytes.size()) && fsyncRetrying(file.get());
  if (!file.release() || !written) {
    ::unlink(temporary.c_str());
    return ChannelResult::ioError;
  }
  // The folder is opened before the rename, so that a folder that cannot be opened fails the
  // transmit while the old record is still in place; after the rename only the flush can fail.
  Descriptor directory(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) {
    ::unlink(temporary.c_str());
    return ChannelResult::ioError;
  }
  if (::rename(temporary.c_str(), finalPath.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return ChannelResult::ioError;
  }
  // The rename itself is durable only once the directory is flushed.
  if (!fsyncRetrying(directory.get())) return ChannelResult::ioError;
  return ChannelResult::ok;
}

int FileChannel::readRecord(RecordKind kind, int dbTag, int commitTag, std::size_t expected,
                            std::vector<unsigned char>& bytes) const {
  const std::string path = recordPath(kind, dbTag, commitTag);
  // Without blocking: a FIFO under a record's name is refused below, not waited on.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return errno == ENOENT ? ChannelResult::noRecord : ChannelResult::ioError;

  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return ChannelResult::ioError;
  if (!S_ISREG(status.st_mode)) return ChannelResult::ioError;
  // A file longer than both the record the target needs and a small bound is not read whole:
  // its header alone tells a record of another count from a damaged one.
  const auto readable = static_cast<off_t>(std::max<std::size_t>(expected, 65536));
  const std::size_t wanted = status.st_size > readable ? record_format::headerBytes
                                                       : static_cast<std::size_t>(status.st_size);

  bytes.resize(wanted);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ChannelResult::ioError;
    }
    if (got == 0) break;  // the file shrank while being read: the length check below fails
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  if (status.st_size > readable) return tooLong;
  return ChannelResult::ok;
}

int FileChannel::transmitVector(int dbTag, int commitTag, const Vector& record, const void*) {
  if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
  return writeRecord(RecordKind::doubles, dbTag, commitTag,
                     encodeRecord(dbTag, commitTag, record.data, record.size));
}

int FileChannel::receiveVector(int dbTag, int commitTag, Vector& record, const void*) {
  if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
  std::vector<unsigned char> bytes;
  const std::size_t expected = record_format::headerBytes + static_cast<std::size_t>(record.size) * 8 +
                               record_format::checksumBytes;
  const int result = readRecord(RecordKind::doubles, dbTag, commitTag, expected, bytes);
  if (result == tooLong) return countInHeader(bytes, RecordKind::doubles, record.size);
  if (result != ChannelResult::ok) return result;
  return decodeRecord(bytes.data(), bytes.size(), dbTag, commitTag, record.data, record.size);
}

int FileChannel::transmitID(int dbTag, int commitTag, const ID& record, const void*) {
  if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
  return writeRecord(RecordKind::ints, dbTag, commitTag, encodeRecord(dbTag, commitTag, record.data, record.size));
}

int FileChannel::receiveID(int dbTag, int commitTag, ID& record, const void*) {
  if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
  std::vector<unsigned char> bytes;
  const std::size_t expected = record_format::headerBytes + static_cast<std::size_t>(record.size) * 4 +
                               record_format::checksumBytes;
  const int result = readRecord(RecordKind::ints, dbTag, commitTag, expected, bytes);
  if (result == tooLong) return countInHeader(bytes, RecordKind::ints, record.size);
  if (result != ChannelResult::ok) return result;
  return decodeRecord(bytes.data(), bytes.size(), dbTag, commitTag, record.data, record.size);
}

}  // namespace zdx
