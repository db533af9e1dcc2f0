#include "tests/mpi/MpiChannel.h"

#include <chrono>
#include <utility>
#include <thread>
#include <vector>

#include "host/ChannelRecord.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace zdx {

namespace {

bool mpiUsable() {
  int initialised = 0;
  int finalised = 0;
  MPI_Initialized(&initialised);
  MPI_Finalized(&finalised);
  return initialised != 0 && finalised == 0;
}

// Polls `done` until it answers true or `waitMs` have passed; false on running out. The pause
// between polls is short against any wait worth bounding and keeps an idle rank off the processor.
template <class Done>
bool waitFor(int waitMs, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int finished = 0;
    if (!done(finished)) return true;  // MPI failed: the caller reads the error from its own call
    if (finished != 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

MpiChannel::MpiChannel(MPI_Comm world, int peerRank, int tag, int waitMilliseconds)
    : communicator(world), peer(peerRank), messageTag(tag), waitMs(waitMilliseconds > 0 ? waitMilliseconds : 1) {}

int MpiChannel::rankFor(const void* address) const {
  const int rank = address != nullptr ? *static_cast<const int*>(address) : peer;
  int size = 0;
  int self = 0;
  if (MPI_Comm_size(communicator, &size) != MPI_SUCCESS || MPI_Comm_rank(communicator, &self) != MPI_SUCCESS) {
    return -1;
  }
  return rank >= 0 && rank < size && rank != self ? rank : -1;
}

int MpiChannel::setUpConnection() {
  if (!mpiUsable()) return ChannelResult::notConnected;
  return rankFor(nullptr) >= 0 ? ChannelResult::ok : ChannelResult::notConnected;
}

int MpiChannel::sendBytes(int rank, std::vector<unsigned char> bytes) {
  MPI_Request request = MPI_REQUEST_NULL;
  if (MPI_Isend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, rank, messageTag, communicator,
                &request) != MPI_SUCCESS) {
    return ChannelResult::ioError;
  }
  bool failed = false;
  const bool completed = waitFor(waitMs, [&](int& finished) {
    if (MPI_Test(&request, &finished, MPI_STATUS_IGNORE) == MPI_SUCCESS) return true;
    failed = true;
    return false;
  });
  if (failed) return ChannelResult::ioError;
  if (!completed) {
    // A send to a stopped peer cannot be relied on to cancel, and waiting for it is what must not
    // happen: MPI is told to drop the request once it completes, and the bytes it may still read
    // are kept with the channel.
    MPI_Request_free(&request);
    abandonedSends.push_back(std::move(bytes));
    return ChannelResult::timedOut;
  }
  return ChannelResult::ok;
}

int MpiChannel::receiveBytes(int rank, std::vector<unsigned char>& bytes) {
  MPI_Status status;
  bool failed = false;
  const bool arrived = waitFor(waitMs, [&](int& found) {
    if (MPI_Iprobe(rank, messageTag, communicator, &found, &status) == MPI_SUCCESS) return true;
    failed = true;
    return false;
  });
  if (failed) return ChannelResult::ioError;
  if (!arrived) return ChannelResult::timedOut;
  int length = 0;
  if (MPI_Get_count(&status, MPI_BYTE, &length) != MPI_SUCCESS || length == MPI_UNDEFINED || length < 0) {
    return ChannelResult::ioError;
  }
  bytes.resize(static_cast<std::size_t>(length));
  // The message is there: this receive takes it at once.
  if (MPI_Recv(bytes.data(), length, MPI_BYTE, rank, messageTag, communicator, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
    return ChannelResult::ioError;
  }
  return ChannelResult::ok;
}

template <class Entry>
int MpiChannel::transmitEntries(int dbTag, int commitTag, const Entry* entries, int count, const void* address) {
  if (!hasStorageFor(entries, count)) return ChannelResult::badRecord;
  if (!mpiUsable()) return ChannelResult::notConnected;
  const int rank = rankFor(address);
  if (rank < 0) return ChannelResult::notConnected;
  return sendBytes(rank, encodeRecord(dbTag, commitTag, entries, count));
}

template <class Entry>
int MpiChannel::receiveEntries(int dbTag, int commitTag, Entry* entries, int count, const void* address) {
  if (!hasStorageFor(entries, count)) return ChannelResult::badRecord;
  if (!mpiUsable()) return ChannelResult::notConnected;
  const int rank = rankFor(address);
  if (rank < 0) return ChannelResult::notConnected;
  std::vector<unsigned char> bytes;
  const int result = receiveBytes(rank, bytes);
  if (result != ChannelResult::ok) return result;
  return decodeRecord(bytes.data(), bytes.size(), dbTag, commitTag, entries, count);
}

int MpiChannel::transmitVector(int dbTag, int commitTag, const Vector& record, const void* address) {
  return transmitEntries(dbTag, commitTag, record.data, record.size, address);
}

int MpiChannel::receiveVector(int dbTag, int commitTag, Vector& record, const void* address) {
  return receiveEntries(dbTag, commitTag, record.data, record.size, address);
}

int MpiChannel::transmitID(int dbTag, int commitTag, const ID& record, const void* address) {
  return transmitEntries(dbTag, commitTag, record.data, record.size, address);
}

int MpiChannel::receiveID(int dbTag, int commitTag, ID& record, const void* address) {
  return receiveEntries(dbTag, commitTag, record.data, record.size, address);
}

}  // namespace zdx
