// Arbitrary records handed to a section's receive by a data channel, with arbitrary channel
// results, and sends through channels that fail.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/SectionChecks.h"
#include "host/testing/CapturingStream.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"
#include "section/Plenarix.h"

namespace plenarix::fuzz {
namespace {

constexpr const char* receiveFailed = "ElasticMembranePlateSection::recvSelf() - failed to recv data\n";
constexpr const char* sendFailed = "ElasticMembranePlateSection::sendSelf() - failed to send data\n";

// Whether a received entry 0 has a tag: it truncates toward zero to a value of int.
bool truncatesToInt(double value) { return value > -2147483649.0 && value < 2147483648.0; }

int channelResult(Input& in) {
  switch (in.byte() % 6) {
    case 0:
      return 0;
    case 1:
      return -1;
    case 2:
      return in.intIn(1, 1000);
    case 3:
      return in.intIn(-1000, -1);
    case 4:
      return static_cast<int>(in.u32());
    default:
      return 0;
  }
}

void run(Input& in, zdx::CapturingStream& errors) {
  SectionConstants k;
  k.tag = static_cast<int>(in.u32());
  k.E1 = in.number();
  k.E2 = in.number();
  k.nu = in.number();
  k.G = in.number();
  k.h = in.number();
  const double rho = in.number();
  k.rhoH = k.h * rho;
  // Now and then the block of the section's constants gets no storage: the construction fails
  // with std::bad_alloc before anything is written (the section command turns it into its
  // warning), and a construction with storage follows.
  if (in.byte() >= 0xF0) {
    storage::planFailure(0);
    bool refused = false;
    try {
      Plenarix starved(k.tag, k.E1, k.E2, k.nu, k.G, k.h, rho);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    storage::clearFailurePlan();
    FUZZ_CHECK(refused, "a section without storage for its constants is not made");
    FUZZ_CHECK(errors.written().empty(), "construction messages: " + errors.written());
  }
  Plenarix section(k.tag, k.E1, k.E2, k.nu, k.G, k.h, rho);
  FUZZ_CHECK(errors.written().empty(), "construction messages: " + errors.written());
  // A copy made before every receive keeps the constants it was made with.
  const SectionConstants madeWith = k;
  const std::unique_ptr<Plenarix> copy(static_cast<Plenarix*>(section.clone()));
  FUZZ_CHECK(copy != nullptr, "a copy");

  std::vector<double> strain = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  if (in.flag()) {
    strain.assign(static_cast<std::size_t>(in.intIn(0, 10)), 0.0);
    for (double& e : strain) e = in.number();
    Vector deformation(static_cast<int>(strain.size()));
    for (int i = 0; i < deformation.size; ++i) deformation(i) = strain[static_cast<std::size_t>(i)];
    FUZZ_CHECK(section.setTrialSectionDeformation(deformation) == 0, "setting a deformation returns 0");
  }
  checkConstants(section, k);

  for (int round = 0; round < 8 && !in.empty(); ++round) {
    errors.clear();
    const std::uint8_t action = in.byte();
    const int commitTag = static_cast<int>(in.u32());
    if (action % 4 == 3) {
      // A send whose transmit answers an arbitrary result.
      ScriptedChannel channel;
      channel.transmitResult = channelResult(in);
      const int result = section.sendSelf(commitTag, channel);
      FUZZ_CHECK(result == channel.transmitResult, "a send returns the transmit's result unchanged");
      FUZZ_CHECK(channel.transmits == 1 && channel.receives == 0, "one transmit");
      FUZZ_CHECK(channel.lastCommitTag == commitTag && channel.lastPeer == nullptr, "arguments passed");
      FUZZ_CHECK(errors.written() == (result < 0 ? sendFailed : ""), "send messages: " + errors.written());
      continue;
    }

    ScriptedChannel channel;
    channel.receiveResult = channelResult(in);
    channel.receiveMode = action % 4 == 0   ? ScriptedChannel::Receive::fill
                          : action % 4 == 1 ? ScriptedChannel::Receive::leaveAlone
                                            : ScriptedChannel::Receive::replaceStorage;
    if (action % 4 == 1 && in.flag()) channel.receiveMode = ScriptedChannel::Receive::fill;
    for (double& entry : channel.record) entry = in.number();

    ObjectBroker broker;  // never used by the section
    const int result = section.recvSelf(commitTag, channel, broker);
    FUZZ_CHECK(!channel.receivedWrongRecord, "the channel got a record of seven entries");
    FUZZ_CHECK(channel.receives == 1 && channel.transmits == 0 && channel.otherCalls == 0, "one receive");
    FUZZ_CHECK(channel.lastDbTag == section.getDbTag() && channel.lastCommitTag == commitTag &&
                   channel.lastPeer == nullptr,
               "receive arguments passed");

    // What the record holds after the channel wrote it (or did not): the section's previous
    // record contents are unknown here, so a receive that writes nothing is judged only on the
    // result and on leaving the section alone when it fails.
    const bool filled = channel.receiveMode == ScriptedChannel::Receive::fill;
    const bool broken = channel.receiveMode == ScriptedChannel::Receive::replaceStorage;
    if (broken) {
      // The record lost its seven entries: nothing is taken from it, whatever the channel said.
      FUZZ_CHECK(result < 0, "a receive into a record that lost its shape fails");
      FUZZ_CHECK(errors.written() == receiveFailed, "receive messages: " + errors.written());
    } else if (channel.receiveResult < 0) {
      FUZZ_CHECK(result == channel.receiveResult, "a failed receive returns the channel's result");
      FUZZ_CHECK(errors.written() == receiveFailed, "receive messages: " + errors.written());
    } else if (filled && !truncatesToInt(channel.record[0])) {
      // An entry 0 that no int holds carries no tag: the record is refused as a whole.
      FUZZ_CHECK(result < 0, "a record without a representable tag is refused");
      FUZZ_CHECK(errors.written() == receiveFailed, "receive messages: " + errors.written());
    } else if (filled) {
      FUZZ_CHECK(result == channel.receiveResult, "a receive returns the channel's result unchanged");
      FUZZ_CHECK(errors.written().empty(), "a good receive writes nothing: " + errors.written());
      k.tag = static_cast<int>(channel.record[0]);
      k.E1 = channel.record[1];
      k.E2 = channel.record[2];
      k.nu = channel.record[3];
      k.G = channel.record[4];
      k.h = channel.record[5];
      k.rhoH = channel.record[6];
    } else {
      // The record kept whatever the last receive left in it; the section took it or refused it.
      FUZZ_CHECK(errors.written().empty() || errors.written() == receiveFailed,
                 "receive messages: " + errors.written());
      if (result >= 0) {
        k = sentConstants(section, 0);
      }
    }
    checkConstants(section, k);
    checkEvaluation(section, k, strain);
  }
  checkConstants(*copy, madeWith);
  checkEvaluation(*copy, madeWith, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
}

}  // namespace

void receiveRecord(const std::uint8_t* data, std::size_t size) {
  CapturedLibrary library;
  Input in(data, size);
  run(in, library.errors);
}

}  // namespace plenarix::fuzz
