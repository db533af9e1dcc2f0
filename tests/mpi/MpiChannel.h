// A data channel between two processes of an MPI job.
#pragma once

// Only MPI's C interface is used; its deprecated C++ bindings stay out.
#ifndef OMPI_SKIP_MPICXX
#define OMPI_SKIP_MPICXX 1
#endif
#ifndef MPICH_SKIP_MPICXX
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>

#include <vector>

#include "boundary/services/HostServices.h"

namespace zdx {

// Each transmit sends one framed record (host/ChannelRecord.h: tags, entry count, the raw
// little-endian entries and a checksum) to the peer rank as one message; each receive takes the next
// record message from the peer and writes the target only when the record is intact, carries the
// tags asked for and has the target's entry count. Messages between two ranks keep their order, so
// the receiving side asks for the records in the order in which they were sent; a record that
// arrives for other tags is consumed and reported as ChannelResult::unexpectedTags.
//
// MPI is initialised and finalised by the program, not by the channel. The peer argument is
// either null (the peer rank given at construction) or the address of an int holding another rank.
// A transfer waits until MPI has taken (or delivered) the message, but never longer than the
// channel's wait: a peer that stopped or hangs makes the transfer return timedOut (a send that did
// not complete is cancelled). MPI errors come back as ioError only when the communicator's error
// handler returns them (MPI_ERRORS_RETURN); under MPI's default handler they end the job.
class MpiChannel : public DataChannel {
 public:
  // The message tag separates this channel's records from other traffic on the communicator.
  // `waitMs` bounds every transfer (at least 1 ms).
  MpiChannel(MPI_Comm communicator, int peerRank, int messageTag = 7101, int waitMs = 30000);

  bool isDatastore() const override { return false; }
  // ok when MPI is initialised and not finalised and the peer rank is another rank of the
  // communicator; otherwise notConnected.
  int setUpConnection() override;

  // ok, badRecord, notConnected, ioError (MPI reported an error) or timedOut.
  int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) override;
  // ok, badRecord, notConnected, ioError, timedOut, corrupt, unexpectedTags or wrongCount; on any failure the
  // target is left as it was.
  int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) override;
  int transmitID(int dbTag, int commitTag, const ID& record, const void* peer) override;
  int receiveID(int dbTag, int commitTag, ID& record, const void* peer) override;

  int peerRank() const { return peer; }
  int waitMilliseconds() const { return waitMs; }

 private:
  // The rank to talk to, or -1 when it is not another rank of the communicator.
  int rankFor(const void* address) const;
  // One record of `count` entries at `entries` (doubles or ints), framed with its tags.
  template <class Entry>
  int transmitEntries(int dbTag, int commitTag, const Entry* entries, int count, const void* address);
  template <class Entry>
  int receiveEntries(int dbTag, int commitTag, Entry* entries, int count, const void* address);
  int sendBytes(int rank, std::vector<unsigned char> bytes);
  int receiveBytes(int rank, std::vector<unsigned char>& bytes);

  MPI_Comm communicator;
  int peer;
  int messageTag;
  int waitMs;
  // The bytes of sends given up on after the wait, which MPI may still read.
  std::vector<std::vector<unsigned char>> abandonedSends;
};

}  // namespace zdx
