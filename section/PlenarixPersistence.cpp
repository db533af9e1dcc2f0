// Sending a Plenarix section over a host data channel and rebuilding it from what a channel
// delivers: one record of seven doubles (tag, E1, E2, nu, G, h, rhoH).
#include <utility>

#include "boundary/services/ErrorStream.h"
#include "boundary/services/HostServices.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"
#include "section/Plenarix.h"

namespace {

constexpr int recordEntries = 7;

// The two library-wide records, one per direction so that a send and a receive never share one.
// Each is created on the first call of its operation (a function-local static: creation is safe
// against concurrent first calls, and its destruction at unload is registered with it), then
// reused by every later call, for any section, without a new storage request.
//
// Warning: when the storage request of that first creation fails, the record stays empty for the
// life of the library, and every call of its operation fails.
Vector& sendRecord() {
  static Vector record(recordEntries);
  return record;
}

Vector& receiveRecord() {
  static Vector record(recordEntries);
  return record;
}

int failedToSend(int result) {
  plenarix::errorStream().write("ElasticMembranePlateSection::sendSelf() - failed to send data\n");
  return result;
}

int failedToReceive(int result) {
  plenarix::errorStream().write("ElasticMembranePlateSection::recvSelf() - failed to recv data\n");
  return result;
}

// A received tag is a double that must truncate to an int: converting NaN, an infinity or a value
// outside the int range is undefined, so such a record carries no tag. Both bounds are exact
// doubles; the comparisons are false for NaN.
bool truncatesToInt(double value) { return value > -2147483649.0 && value < 2147483648.0; }

// The channel is to fill the record's existing storage. One that replaced it with storage of
// another size has broken that; put back seven entries so that the next receive through a sound
// channel still works. The new storage is requested only on this path, never in a normal call.
void restoreShape(Vector& record) {
  Vector fresh(recordEntries);
  if (fresh.size != recordEntries) return;
  // Exchanging the fields hands the channel's storage to `fresh`, whose release honours its
  // `borrowed` flag.
  std::swap(record.size, fresh.size);
  std::swap(record.data, fresh.data);
  std::swap(record.borrowed, fresh.borrowed);
}

}  // namespace

int Plenarix::sendSelf(int commitTag, DataChannel& channel) {
  Vector& record = sendRecord();
  // A record without room for its entries is neither written nor handed to the channel.
  if (record.size != recordEntries) return failedToSend(-1);

  record(0) = static_cast<double>(getTag());
  const Constants& k = *constants;
  record(1) = k.E1;
  record(2) = k.E2;
  record(3) = k.nu;
  record(4) = k.G;
  record(5) = k.h;
  record(6) = k.rhoH;

  const int result = channel.transmitVector(getDbTag(), commitTag, record, nullptr);
  if (result < 0) return failedToSend(result);
  return result;
}

int Plenarix::recvSelf(int commitTag, DataChannel& channel, ObjectBroker& /*broker*/) {
  Vector& record = receiveRecord();
  if (record.size != recordEntries) return failedToReceive(-1);

  const int result = channel.receiveVector(getDbTag(), commitTag, record, nullptr);
  if (record.size != recordEntries) {
    restoreShape(record);
    return failedToReceive(result < 0 ? result : -1);
  }
  if (result < 0) return failedToReceive(result);

  const double receivedTag = record(0);
  if (!truncatesToInt(receivedTag)) return failedToReceive(-1);

  // The copies made before keep the constants they were made with: a block that others hold is
  // left to them, and the received constants go to a new one. Without storage for it, the
  // section stays as it was.
  Constants* target = constants;
  if (target->holders.load(std::memory_order_acquire) != 1) {
    target = plenarix::storage::requestObject<Constants>();
    if (target == nullptr) return failedToReceive(-1);
    target->holders.store(1, std::memory_order_relaxed);
  }
  setTag(static_cast<int>(receivedTag));
  target->E1 = record(1);
  target->E2 = record(2);
  target->nu = record(3);
  target->G = record(4);
  target->h = record(5);
  // Taken as sent: the mass per unit area is not recomputed from a density.
  target->rhoH = record(6);
  target->refreshFactors();
  if (target != constants) {
    release(constants);
    constants = target;
  }
  return result;
}
