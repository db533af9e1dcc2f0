/*
 * Each transfer counts itself, then tests its direction's failure flag, and only then reaches the
 * inner channel. The Vector and ID transfers of one direction share that flag and its result, but
 * only the Vector ones record their arguments.
 */
#include "host/testing/FailingChannel.h"

namespace zdx {

void FailingChannel::failTransmit(int result) {
  transmitFails = true;
  transmitResult = result;
}

void FailingChannel::failReceive(int result) {
  receiveFails = true;
  receiveResult = result;
}

void FailingChannel::stopFailing() {
  // The stored results stay behind, unread while the flags are false.
  transmitFails = false;
  receiveFails = false;
}

bool FailingChannel::isDatastore() const {
  ++others;
  return inner != nullptr ? inner->isDatastore() : true;
}

int FailingChannel::setUpConnection() {
  ++others;
  return inner != nullptr ? inner->setUpConnection() : 0;
}

int FailingChannel::transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) {
  ++transmits;
  // Recorded before the failure test, so a forced failure still shows its arguments. Only the
  // record's address is kept, so it is good only while the caller's Vector lives.
  lastTransmitCall = Call{dbTag, commitTag, &record, peer};
  if (transmitFails) return transmitResult;
  return inner != nullptr ? inner->transmitVector(dbTag, commitTag, record, peer) : 0;
}

int FailingChannel::receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) {
  ++receives;
  lastReceiveCall = Call{dbTag, commitTag, &record, peer};
  if (receiveFails) return receiveResult;
  return inner != nullptr ? inner->receiveVector(dbTag, commitTag, record, peer) : 0;
}

int FailingChannel::transmitID(int dbTag, int commitTag, const ID& record, const void* peer) {
  ++others;
  if (transmitFails) return transmitResult;
  return inner != nullptr ? inner->transmitID(dbTag, commitTag, record, peer) : 0;
}

int FailingChannel::receiveID(int dbTag, int commitTag, ID& record, const void* peer) {
  ++others;
  if (receiveFails) return receiveResult;
  return inner != nullptr ? inner->receiveID(dbTag, commitTag, record, peer) : 0;
}

}  // namespace zdx
