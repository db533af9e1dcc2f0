// Checks shared by the targets that drive a membrane section: its results and description against
// the section's formulas, and a data channel that records what a section sends.
#pragma once

#include <string>
#include <vector>

#include "boundary/services/HostServices.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SectionModel.h"

class SectionForceDeformation;

namespace plenarix::fuzz {

// A data channel whose receive hands back a chosen record and whose transmit keeps what it got.
class ScriptedChannel : public DataChannel {
 public:
  enum class Receive {
    fill,           // writes the record's seven entries into the existing storage
    leaveAlone,     // writes nothing
    replaceStorage  // breaks the channel rule: swaps in storage of its own of another size
  };

  ScriptedChannel() = default;
  ScriptedChannel(const ScriptedChannel&) = delete;
  ScriptedChannel& operator=(const ScriptedChannel&) = delete;
  // Releases the section storage that Receive::replaceStorage took out of a record.
  ~ScriptedChannel() override;

  bool isDatastore() const override { return true; }
  int setUpConnection() override { return 0; }
  int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) override;
  int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) override;
  int transmitID(int, int, const ID&, const void*) override { return ++otherCalls, -1; }
  int receiveID(int, int, ID&, const void*) override { return ++otherCalls, -1; }

  // What the next transmit and receive answer, and what the receive does.
  int transmitResult = 0;
  int receiveResult = 0;
  Receive receiveMode = Receive::fill;
  double record[7] = {};

  // Seen by the channel.
  std::vector<double> lastSent;
  int transmits = 0;
  int receives = 0;
  int otherCalls = 0;
  int lastDbTag = -1;
  int lastCommitTag = -1;
  const void* lastPeer = nullptr;
  // Set when a receive found a record without room for exactly seven entries.
  bool receivedWrongRecord = false;
  // The storage swapped in by Receive::replaceStorage (borrowed: the section must not free it).
  double foreign[3] = {};
  double* kept = nullptr;
};

// The seven entries that the section sends now (tag, E1, E2, nu, G, h, rhoH), read through a
// transmit that succeeds; checks the call's arguments.
SectionConstants sentConstants(SectionForceDeformation& section, int commitTag);

// Checks the section's constants, bit for bit, against `expected`.
void checkConstants(SectionForceDeformation& section, const SectionConstants& expected);

// Checks the resultant, the tangent (also as the initial tangent) and the description of the
// section against its formulas for `constants` and the deformation `strain`.
void checkEvaluation(SectionForceDeformation& section, const SectionConstants& constants,
                     const std::vector<double>& strain);

// The description the section writes for `constants`, as a capturing stream records it.
std::string expectedDescription(const SectionConstants& constants);

std::vector<double> entriesOf(const Vector& v);

}  // namespace plenarix::fuzz
