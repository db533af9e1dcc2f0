// Both operation tables of a section, declared here from their published order alone, with no
// header of the library or of the host's own view of it: every slot is called by position on a
// section of the loaded plug-in and answers as that operation does.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "PluginTestSupport.h"
#include "host/MemoryChannel.h"

namespace plugintest {
// The tables are outside the anonymous namespace: a compiler that saw every class of one (none
// derives from them here) could resolve each call to the pure declaration itself.
namespace tables {

// The section interface: the TaggedObject view, at the object's address.
class TaggedTable {
 public:
  // Each call below compiles to a slot number counted from here, and under the Itanium C++ ABI a
  // virtual destructor takes two slots. Moving, adding or dropping a declaration sends the calls
  // after it to another operation.
  virtual ~TaggedTable() = default;
  virtual void describe(OutputStream& stream, int flag) = 0;
  virtual void* createResponse(const char** argv, int argc, OutputStream& output) = 0;
  // The section takes its value holder by reference. A reference travels as an address, so void*
  // makes the same call without a definition of the holder.
  virtual int readResponse(int responseID, void* info) = 0;
  virtual int readResponseSensitivity(int responseID, int gradIndex, void* info) = 0;
  virtual void refresh() = 0;
  virtual int setTrialSectionDeformationTemperature(const Vector& deformation, const double* data) = 0;
  virtual int setTrialSectionDeformation(const Vector& deformation) = 0;
  virtual const Vector& getDeformation() = 0;
  virtual const Vector& getResultant() = 0;
  virtual const Matrix& getSectionTangent() = 0;
  virtual const Matrix& getInitialTangent() = 0;
  virtual const Matrix& getSectionFlexibility() = 0;
  virtual const Matrix& getInitialFlexibility() = 0;
  virtual double getAreaDensity() = 0;
  virtual int commitTrial() = 0;
  virtual int revertToCommitted() = 0;
  virtual int revertToInitial() = 0;
  virtual TaggedTable* clone() = 0;
  virtual const ID& getComponentCodes() = 0;
  virtual int getComponentCount() = 0;
  virtual const Vector& getResultantSensitivity(int gradIndex, bool conditional) = 0;
  virtual const Vector& getDeformationSensitivity(int gradIndex) = 0;
  virtual const Matrix& getSectionTangentSensitivity(int gradIndex) = 0;
  virtual const Matrix& getSectionFlexibilitySensitivity(int gradIndex) = 0;
  virtual const Matrix& getInitialTangentSensitivity(int gradIndex) = 0;
  virtual const Matrix& getInitialFlexibilitySensitivity(int gradIndex) = 0;
  virtual double getAreaDensitySensitivity(int gradIndex) = 0;
  virtual int saveSensitivity(const Vector& sensitivity, int gradIndex, int gradientCount) = 0;
  virtual const Vector& getTemperatureStress(const double* data) = 0;

  // Lies directly behind the table pointer, at byte 8 on a 64-bit platform; its four bytes and
  // four of padding bring the next view to byte 16.
  int tag;
};

// The MovableObject view, 16 bytes further on.
class MovableTable {
 public:
  virtual ~MovableTable() = default;
  virtual const char* getClassTypeName() const = 0;
  virtual int sendSelf(int commitTag, DataChannel& channel) = 0;
  virtual int recvSelf(int commitTag, DataChannel& channel, ObjectBroker& broker) = 0;
  virtual int bindParameter(const char** argv, int argc, void* info) = 0;
  virtual int applyParameter(int parameterID, void* info) = 0;
  virtual int selectParameter(int parameterID) = 0;
  virtual int putVariable(const char* name, void* info) = 0;
  virtual int fetchVariable(const char* name, void* info) = 0;

  int classTag;
  int dbTag;
};

// A recorded response: its destructor comes first.
class ResponseTable {
 public:
  // Were fetch() declared first, calling it would land in a destructor slot.
  virtual ~ResponseTable() = default;
  virtual int fetch() = 0;
};

}  // namespace tables

namespace {

using tables::MovableTable;
using tables::ResponseTable;
using tables::TaggedTable;

// The two types are unrelated to the compiler, so the address is taken over unadjusted; this holds
// only while the section view starts the object.
TaggedTable* taggedOf(zdx::Section* section) { return reinterpret_cast<TaggedTable*>(section); }
// Takes the object's start address, as taggedOf gives it; a pointer that is already a MovableTable
// view would end up 16 bytes too far.
MovableTable* movableOf(TaggedTable* section) {
  return reinterpret_cast<MovableTable*>(reinterpret_cast<char*>(section) + 16);
}

// Written once per flexibility or flexibility sensitivity request, so the tests count requests by
// repeating it.
const char* const notImplemented = "Matrix::Solve - not implemented in dll\n";

class IndependentTables : public PluginTest {
 protected:
  // A fatal assertion in the base SetUp returns only from that function, hence the check before
  // going on.
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    passBanner();
  }

  // section Plenarix 7 9 18 0.5 3 1 2: the worked example with rho 2.
  TaggedTable* makeSection() { return taggedOf(make({"7", "9", "18", "0.5", "3", "1", "2"}).release()); }
};

TEST_F(IndependentTables, EverySectionSlotAnswersAsItsOperation) {
  // makeSection releases ownership, so the section lives until the delete at the end, which goes
  // through the table's own destructor slot.
  TaggedTable* section = makeSection();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->tag, 7);
  const Vector ones = vectorOf(std::vector<double>(8, 1.0));
  // Plain bytes can stand in for a value holder because the calls that get them use ids the
  // section refuses, and a refusal leaves the holder alone.
  char unused[64] = {};

  zdx::CapturingStream description;
  section->describe(description, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test and the later
  // lines are not compared.
  EXPECT_EQ(description.written().rfind("Plenarix: \n   Young's Modulus E1 = 9\n", 0), 0u);

  EXPECT_EQ(section->readResponse(3, unused), -1);
  // Id 4 is unknown here, but readResponse knows it and would answer 0, so the -1 also tells the
  // two neighbouring slots apart.
  EXPECT_EQ(section->readResponseSensitivity(4, 0, unused), -1);
  section->refresh();
  EXPECT_EQ(stream.written(), "");

  EXPECT_EQ(section->setTrialSectionDeformationTemperature(ones, nullptr), -1);
  // The full name matters, since the plain setTrialSectionDeformation is a prefix of it.
  EXPECT_NE(stream.written().find("setTrialSectionDeformationTemperature"), std::string::npos);
  stream.clear();
  EXPECT_EQ(section->setTrialSectionDeformation(ones), 0);
  EXPECT_EQ(entriesOf(section->getDeformation()), std::vector<double>(8, 1.0));
  // With all entries 1, the first contributes 18 and the second 36, which gives 54.
  EXPECT_EQ(section->getResultant()(1), 54.0);
  const Matrix& tangent = section->getSectionTangent();
  EXPECT_EQ(tangent(1, 1), 36.0);
  EXPECT_EQ(&section->getInitialTangent(), &tangent);
  // No inversion takes place: the flexibility is a copy of the tangent, so entry (1, 1) is 36
  // again and not a reciprocal.
  EXPECT_EQ(section->getSectionFlexibility()(1, 1), 36.0);
  EXPECT_EQ(section->getInitialFlexibility()(3, 4), -0.5);
  EXPECT_EQ(stream.written(), std::string(notImplemented) + notImplemented);
  stream.clear();
  EXPECT_EQ(section->getAreaDensity(), 2.0);
  EXPECT_EQ(section->commitTrial(), 0);
  EXPECT_EQ(section->revertToCommitted(), 0);
  EXPECT_EQ(section->revertToInitial(), 0);

  // The copy is a separate object that the caller owns. Its area density is rho times h, 2 * 1 =
  // 2.
  TaggedTable* copy = section->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->tag, 7);
  EXPECT_EQ(copy->getAreaDensity(), 2.0);
  delete copy;

  EXPECT_EQ(section->getComponentCodes().size, 8);
  EXPECT_EQ(section->getComponentCount(), 8);
  const Vector& resultantSensitivity = section->getResultantSensitivity(0, true);
  // Both sensitivities are handed out as the same Vector, so the addresses are compared as well as
  // the values.
  EXPECT_EQ(&section->getDeformationSensitivity(0), &resultantSensitivity);
  EXPECT_EQ(entriesOf(resultantSensitivity), std::vector<double>(8, 0.0));
  // Only the sign of zero separates the tangent sensitivities (+0.0) from the flexibility ones,
  // which are -(F·0·F) = -0.0. An == comparison would accept either, so the bits are compared.
  EXPECT_TRUE(sameBits(section->getSectionTangentSensitivity(0)(0, 0), 0.0));
  EXPECT_TRUE(sameBits(section->getSectionFlexibilitySensitivity(0)(0, 0), -0.0));
  EXPECT_TRUE(sameBits(section->getInitialTangentSensitivity(0)(1, 1), 0.0));
  EXPECT_TRUE(sameBits(section->getInitialFlexibilitySensitivity(0)(1, 1), -0.0));
  EXPECT_EQ(stream.written(), std::string(notImplemented) + notImplemented);
  stream.clear();
  EXPECT_EQ(section->getAreaDensitySensitivity(0), 0.0);
  EXPECT_EQ(section->saveSensitivity(ones, 0, 1), -1);
  // The temperature stress is the resultant itself, whose first entry for a deformation of ones is
  // 18 + 18 = 36.
  EXPECT_EQ(section->getTemperatureStress(nullptr)(0), 36.0);
  EXPECT_NE(stream.written().find("getTemperatureStress"), std::string::npos);

  const char* forces[] = {"forces"};
  zdx::CapturingStream header;
  // The slot returns an untyped address that is read as a response table. The caller owns the
  // response, and it is fetched and deleted while the section it reports on still exists.
  auto* response = static_cast<ResponseTable*>(section->createResponse(forces, 1, header));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->fetch(), 0);
  delete response;

  delete section;
}

TEST_F(IndependentTables, EveryMovableSlotAnswersAsItsOperation) {
  TaggedTable* sender = makeSection();
  ASSERT_NE(sender, nullptr);
  MovableTable* movable = movableOf(sender);
  EXPECT_STREQ(movable->getClassTypeName(), "ElasticMembranePlate");
  // Data members are read by offset and not through a slot, so these two checks cover the layout
  // behind the second table pointer.
  EXPECT_EQ(movable->classTag, 0);
  EXPECT_EQ(movable->dbTag, 0);
  char unused[64] = {};
  // The five hooks give fixed results whatever they are passed, so a null argv and raw bytes will
  // do.
  EXPECT_EQ(movable->bindParameter(nullptr, 0, unused), -1);
  EXPECT_EQ(movable->applyParameter(1, unused), 0);
  EXPECT_EQ(movable->selectParameter(1), 0);
  EXPECT_EQ(movable->putVariable("x", unused), -1);
  EXPECT_EQ(movable->fetchVariable("x", unused), -1);

  zdx::MemoryChannel channel;
  ObjectBroker broker;
  EXPECT_EQ(movable->sendSelf(3, channel), 0);

  // The receiver starts with tag 8, other constants and no rho, so the tag 7 and area density 2
  // found after recvSelf are the sender's, carried by the channel.
  words.reset({"8", "1", "1", "0", "1", "1"});
  words.activate();
  auto* receiver = taggedOf(zdx::asSection(command()));
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(movableOf(receiver)->recvSelf(3, channel, broker), 0);
  EXPECT_EQ(receiver->tag, 7);
  EXPECT_EQ(receiver->getAreaDensity(), 2.0);

  // Either view deletes the whole object.
  delete movable;
  // The pointer lies 16 bytes inside the object, so the destructor in this table must step back to
  // the start before the storage is freed. Afterwards sender and receiver both dangle and must not
  // be deleted again.
  delete movableOf(receiver);
  EXPECT_EQ(stream.written(), "");
}

}  // namespace
}  // namespace plugintest
