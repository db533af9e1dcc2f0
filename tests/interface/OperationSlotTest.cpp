// The position of every operation a host calls by position, in the library's class and in the
// host's declaration (host/PluginInterfaces.h), compared row by row. The library's classes are
// written by hand; the host's are declared from boundary/services/OperationTables.h. Two rows
// swapped on either side, or a virtual operation added out of turn, fails here with its name.
//
// A slot is read from a pointer to a virtual member as the Itanium C++ ABI (GCC and Clang on
// Linux) lays it out: the table offset in bytes plus one, and the adjustment of `this`.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/Information.h"
#include "framework/Response.h"
#include "host/PluginInterfaces.h"
#include "section/SectionForceDeformation.h"

namespace {

struct Slot {
  std::string operation;
  long position;  // -1 for a member that is not virtual
  long adjustment;
};

template <class Member>
Slot slotOf(const char* operation, Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(long), "an Itanium pointer to member function");
  long words[2];
  std::memcpy(words, &member, sizeof words);
  if ((words[0] & 1) == 0) return {operation, -1, words[1]};
  return {operation, (words[0] - 1) / static_cast<long>(sizeof(void*)), words[1]};
}

#define ZDX_SLOT_OF(result, name, parameters) \
  slotOf(#name, static_cast<result(Class::*) parameters>(&Class::name)),

// The library's classes.
namespace library {
using SelfPointer = SectionForceDeformation*;
using InformationReference = Information&;

std::vector<Slot> section() {
  using Class = SectionForceDeformation;
  return {ZDX_MATERIAL_OPERATIONS(ZDX_SLOT_OF) ZDX_SECTION_OPERATIONS(ZDX_SLOT_OF)};
}
std::vector<Slot> information() {
  using Class = Information;
  return {ZDX_INFORMATION_OPERATIONS(ZDX_SLOT_OF)};
}
std::vector<Slot> response() {
  using Class = Response;
  return {ZDX_RESPONSE_OPERATIONS(ZDX_SLOT_OF)};
}
}  // namespace library

// The host's declarations.
namespace host {
using SelfPointer = zdx::Section*;
using InformationReference = zdx::InformationView&;

std::vector<Slot> section() {
  using Class = zdx::Section;
  return {ZDX_MATERIAL_OPERATIONS(ZDX_SLOT_OF) ZDX_SECTION_OPERATIONS(ZDX_SLOT_OF)};
}
std::vector<Slot> information() {
  using Class = zdx::InformationView;
  return {ZDX_INFORMATION_OPERATIONS(ZDX_SLOT_OF)};
}
std::vector<Slot> response() {
  using Class = zdx::ResponseView;
  return {ZDX_RESPONSE_OPERATIONS(ZDX_SLOT_OF)};
}
}  // namespace host

#undef ZDX_SLOT_OF

struct Table {
  const char* name;
  std::vector<Slot> (*library)();
  std::vector<Slot> (*host)();
  // The listed rows begin after the destructor's two slots, and for the section after
  // TaggedObject's describe too.
  long firstSlot;
  std::size_t rows;
};

const Table tables[] = {
    {"section (TaggedObject view)", library::section, host::section, 3, 28},
    {"Information", library::information, host::information, 2, 9},
    {"Response", library::response, host::response, 2, 5},
};

}  // namespace

TEST(OperationSlots, EveryOperationHasOnePositionInTheLibraryAndTheHost) {
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    const std::vector<Slot> library = table.library();
    const std::vector<Slot> host = table.host();
    ASSERT_EQ(library.size(), table.rows);
    ASSERT_EQ(host.size(), table.rows);
    for (std::size_t row = 0; row < library.size(); ++row) {
      SCOPED_TRACE(library[row].operation);
      EXPECT_EQ(library[row].position, host[row].position)
          << library[row].operation << " is slot " << library[row].position << " in the library and "
          << host[row].position << " in the host";
      EXPECT_EQ(host[row].position, table.firstSlot + static_cast<long>(row)) << host[row].operation;
      // Every listed operation lies in the table at the object's address.
      EXPECT_EQ(library[row].adjustment, 0) << library[row].operation;
      EXPECT_EQ(host[row].adjustment, 0) << host[row].operation;
    }
  }
}

// The reading of a slot, on a class of known layout.
namespace {
struct Known {
  virtual ~Known() = default;
  virtual int first() { return 1; }
  virtual int second() { return 2; }
  int plain() { return 3; }
};
}  // namespace

TEST(OperationSlots, ASlotIsReadAsTheAbiLaysItOut) {
  EXPECT_EQ(slotOf("first", &Known::first).position, 2);
  EXPECT_EQ(slotOf("second", &Known::second).position, 3);
  EXPECT_EQ(slotOf("plain", &Known::plain).position, -1);
}
