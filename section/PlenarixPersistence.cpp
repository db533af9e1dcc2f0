// Sending a Plenarix section over a host data channel and rebuilding it from what a channel
// delivers: one record of seven doubles (tag, E1, E2, nu, G, h, rhoH).
#include <utility>

#include "boundary/services/ErrorStream.h"
#include "boundary/services/HostServices.h"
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
  record(1) = E1;
  record(2) = E2;
  record(3) = nu;
  record(4) = G;
  record(5) = h;
  record(6) = rhoH;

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

  setTag(static_cast<int>(receivedTag));
  E1 = record(1);
  E2 = record(2);
  nu = record(3);
  G = record(4);
  h = record(5);
  // Taken as sent: the mass per unit area is not recomputed from a density.
  rhoH = record(6);
  refreshFactors();
  return result;
}
