// A data channel that fails on demand, for testing how its callers handle a failed transfer.
#pragma once

#include "boundary/services/HostServices.h"

namespace zdx {

// Fails transmits and/or receives with a chosen result; otherwise forwards every call to an inner
// channel (or, with none, answers 0 and touches nothing). Counts the calls it gets and keeps the
// arguments of the last transmit and the last receive, so a test can see what a caller passed.
class FailingChannel : public DataChannel {
 public:
  // The arguments of one Vector transfer, as the channel got them.
  struct Call {
    int dbTag = 0;
    int commitTag = 0;
    const Vector* record = nullptr;
    const void* peer = nullptr;
  };

  // `inner`, when given, is not owned and must outlive this channel.
  explicit FailingChannel(DataChannel* wrapped = nullptr) : inner(wrapped) {}

  // From now on transmitVector and transmitID (or the two receives) return `result` without
  // forwarding or touching the record. Meant for negative results.
  void failTransmit(int result);
  void failReceive(int result);
  // Both directions forward again.
  void stopFailing();

  bool isDatastore() const override;
  int setUpConnection() override;
  int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) override;
  int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) override;
  int transmitID(int dbTag, int commitTag, const ID& record, const void* peer) override;
  int receiveID(int dbTag, int commitTag, ID& record, const void* peer) override;

  // Calls of transmitVector and of receiveVector, failed or not.
  int transmitCalls() const { return transmits; }
  int receiveCalls() const { return receives; }
  // Calls of every other operation (isDatastore, setUpConnection and the two ID transfers).
  int otherCalls() const { return others; }
  const Call& lastTransmit() const { return lastTransmitCall; }
  const Call& lastReceive() const { return lastReceiveCall; }

 private:
  DataChannel* inner;
  bool transmitFails = false;
  bool receiveFails = false;
  int transmitResult = 0;
  int receiveResult = 0;
  int transmits = 0;
  int receives = 0;
  mutable int others = 0;
  Call lastTransmitCall;
  Call lastReceiveCall;
};

}  // namespace zdx
