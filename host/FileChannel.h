// A data channel onto a directory of record files: a database whose records outlive the process.
#pragma once

#include <string>

#include "boundary/services/HostServices.h"
#include "host/ChannelRecord.h"

namespace zdx {

// One file per record, named after its kind and its two tags ("v<dbTag>_<commitTag>.zdxrec" for a
// Vector, "i<dbTag>_<commitTag>.zdxrec" for an ID), each holding one framed record
// (host/ChannelRecord.h: magic, version, kind, tags, entry count, the raw little-endian entries and
// an FNV-1a 64 checksum).
//
// A transmit is atomic: the record is written to a temporary file in the same directory, flushed to
// the disk (fsync), renamed over the record's name and the directory flushed, so a crash at any
// point leaves either the old record or the new one, never a part of one (each record alone: a
// set of records is not saved as a whole). A receive opens the file without blocking, refuses
// anything but a regular file, reads it whole only when it is no longer than the record wanted
// (or 64 KiB), and writes the target only when magic, version, kind, length, checksum, tags and
// entry count all hold; otherwise it returns a negative ChannelResult and leaves the target as it
// was. The peer address is ignored.
class FileChannel : public DataChannel {
 public:
  // The directory need not exist yet: setUpConnection creates it.
  explicit FileChannel(std::string directory);

  bool isDatastore() const override { return true; }
  // Creates the directory (and its parents) when missing: ok, or ioError.
  int setUpConnection() override;

  // ok, badRecord or ioError (the directory is missing or a write, flush or rename failed; no
  // partial record is left under the record's name).
  int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) override;
  // ok, noRecord, ioError, corrupt (truncated, extended or altered file), unexpectedTags (a file
  // carrying other tags than its name) or wrongCount.
  int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) override;
  int transmitID(int dbTag, int commitTag, const ID& record, const void* peer) override;
  int receiveID(int dbTag, int commitTag, ID& record, const void* peer) override;

  const std::string& directory() const { return root; }
  // The path of the file that holds (or would hold) a record.
  std::string recordPath(RecordKind kind, int dbTag, int commitTag) const;

 private:
  int writeRecord(RecordKind kind, int dbTag, int commitTag, const std::vector<unsigned char>& bytes);
  // Reads the record file whole, or only its header when it is longer than both `expected` bytes
  // and 64 KiB. ok, noRecord, ioError (also for a file that is not a regular one, found without
  // blocking on a FIFO), or 1 when only the header was read.
  int readRecord(RecordKind kind, int dbTag, int commitTag, std::size_t expected,
                 std::vector<unsigned char>& bytes) const;

  std::string root;
};

}  // namespace zdx
