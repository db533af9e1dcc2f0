/*
 * Runs a membrane section and compares what it returns with values worked out separately from its
 * constants. The constants are read by having the section send itself into a channel that copies
 * the record; the results are then compared with expectedResultant, expectedTangent and a rebuilt
 * description. In the other direction the channel plays a scripted receive that fills the record,
 * ignores it or swaps its storage. Sizes are checked before contents, so an index is used after
 * the size it depends on has been tested.
 */
#include "fuzz/SectionChecks.h"

#include "host/testing/CapturingStream.h"
#include "host/Format.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"
#include "section/SectionForceDeformation.h"

namespace plenarix::fuzz {

// kept is null until a receive swaps storage, so the release has to accept null as well.
ScriptedChannel::~ScriptedChannel() { plenarix::storage::releaseDoubles(kept); }

int ScriptedChannel::transmitVector(int dbTag, int commitTag, const Vector& sent, const void* peer) {
  ++transmits;
  lastDbTag = dbTag;
  lastCommitTag = commitTag;
  lastPeer = peer;
  // The entries are copied because the sent Vector may be gone by the time lastSent is read.
  lastSent = entriesOf(sent);
  return transmitResult;
}

int ScriptedChannel::receiveVector(int dbTag, int commitTag, Vector& target, const void* peer) {
  ++receives;
  lastDbTag = dbTag;
  lastCommitTag = commitTag;
  lastPeer = peer;
  // Fill writes indices 0 to 6, so a record of another size is left untouched. The scripted result
  // is returned all the same, and receivedWrongRecord is the one sign of the mismatch.
  if (target.size != 7 || target.data == nullptr) {
    receivedWrongRecord = true;
    return receiveResult;
  }
  switch (receiveMode) {
    case Receive::fill:
      for (int i = 0; i < 7; ++i) target(i) = record[i];
      break;
    case Receive::leaveAlone:
      break;
    case Receive::replaceStorage:
      // The section's own storage is kept here and handed back, so nothing leaks whatever the
      // section then does with the foreign block.
      target.size = 3;
      // A second swap on this channel would otherwise lose the block kept by the first.
      plenarix::storage::releaseDoubles(kept);
      kept = target.data;
      target.data = foreign;
      target.borrowed = 1;
      break;
  }
  return receiveResult;
}

std::vector<double> entriesOf(const Vector& v) {
  // A missing block yields an empty list even when size says 8, so a later size comparison fails
  // before an entry is read.
  if (v.size <= 0 || v.data == nullptr) return {};
  return std::vector<double>(v.data, v.data + v.size);
}

SectionConstants sentConstants(SectionForceDeformation& section, int commitTag) {
  ScriptedChannel channel;
  const int result = section.sendSelf(commitTag, channel);
  FUZZ_CHECK(result == 0, "a send through a channel that succeeds returns its result");
  FUZZ_CHECK(channel.transmits == 1 && channel.receives == 0 && channel.otherCalls == 0,
             "a send is one transmit and nothing else");
  FUZZ_CHECK(channel.lastDbTag == section.getDbTag(), "the section's own database tag");
  FUZZ_CHECK(channel.lastCommitTag == commitTag, "the commit tag passed through");
  FUZZ_CHECK(channel.lastPeer == nullptr, "no peer address");
  FUZZ_CHECK(channel.lastSent.size() == 7,
             "a record of seven entries, not " + std::to_string(channel.lastSent.size()));
  SectionConstants k;
  k.tag = section.getTag();
  FUZZ_CHECK(sameBits(channel.lastSent[0], static_cast<double>(k.tag)), "entry 0 is the tag");
  k.E1 = channel.lastSent[1];
  k.E2 = channel.lastSent[2];
  k.nu = channel.lastSent[3];
  k.G = channel.lastSent[4];
  k.h = channel.lastSent[5];
  k.rhoH = channel.lastSent[6];
  return k;
}

void checkConstants(SectionForceDeformation& section, const SectionConstants& expected) {
  const SectionConstants actual = sentConstants(section, 0);
  FUZZ_CHECK(actual.tag == expected.tag,
             "tag " + std::to_string(actual.tag) + ", expected " + std::to_string(expected.tag));
  // Both arrays must list the constants in one order; the index goes into the message, so constant
  // 3 means G.
  const double got[] = {actual.E1, actual.E2, actual.nu, actual.G, actual.h, actual.rhoH};
  const double want[] = {expected.E1, expected.E2, expected.nu, expected.G, expected.h, expected.rhoH};
  for (int i = 0; i < 6; ++i) {
    FUZZ_CHECK(sameBits(got[i], want[i]), "constant " + std::to_string(i) + " is " + describeDouble(got[i]) +
                                              ", expected " + describeDouble(want[i]));
  }
  FUZZ_CHECK(sameBits(section.getAreaDensity(), expected.rhoH), "the area density is rhoH itself");
}

std::string expectedDescription(const SectionConstants& k) {
  // The blank after this newline joins the label's own two, so the E1 line starts with three
  // blanks and the later ones with two.
  std::string out = "Plenarix: \n ";
  const auto line = [&out](const char* label, double value) {
    out += label;
    out += zdx::formatDouble(value);
    out += "\n";
  };
  line("  Young's Modulus E1 = ", k.E1);
  line("  Young's Modulus E2 = ", k.E2);
  line("  Poisson's Ratio nu = ", k.nu);
  line("  Shear Modulus = ", k.G);
  line("  Thickness h = ", k.h);
  // The section holds density times thickness, so the density is divided out: rhoH 6 and h 2 print
  // 3. A zero h gives infinity or NaN here, and the description has to show the same.
  line("  Density rho = ", k.rhoH / k.h);
  return out;
}

void checkEvaluation(SectionForceDeformation& section, const SectionConstants& k,
                     const std::vector<double>& strain) {
  const std::vector<double> deformation = entriesOf(section.getDeformation());
  FUZZ_CHECK(deformation.size() == strain.size(), "the deformation keeps the size it was given");
  for (std::size_t i = 0; i < strain.size(); ++i) {
    FUZZ_CHECK(sameBits(deformation[i], strain[i]), "deformation entry " + std::to_string(i));
  }

  const Vector& resultant = section.getResultant();
  FUZZ_CHECK(resultant.size == 8, "eight resultants");
  const auto s = expectedResultant(k, strain);
  for (int i = 0; i < 8; ++i) {
    FUZZ_CHECK(sameValue(resultant(i), s[static_cast<std::size_t>(i)]),
               "resultant " + std::to_string(i) + " is " + describeDouble(resultant(i)) + ", expected " +
                   describeDouble(s[static_cast<std::size_t>(i)]));
  }

  const auto K = expectedTangent(k);
  const Matrix& tangent = section.getSectionTangent();
  FUZZ_CHECK(tangent.rows == 8 && tangent.cols == 8, "an 8 x 8 tangent");
  // Storage runs column by column: entry 17 is row 1, column 2.
  for (int n = 0; n < 64; ++n) {
    FUZZ_CHECK(sameValue(tangent.data[n], K[static_cast<std::size_t>(n)]),
               "tangent entry " + std::to_string(n) + " is " + describeDouble(tangent.data[n]) + ", expected " +
                   describeDouble(K[static_cast<std::size_t>(n)]));
  }
  FUZZ_CHECK(&section.getInitialTangent() == &tangent, "the initial tangent is the same object");

  zdx::CapturingStream description;
  section.describe(description, 0);
  FUZZ_CHECK(description.written() == expectedDescription(k), "description: " + description.written());
}

}  // namespace plenarix::fuzz
