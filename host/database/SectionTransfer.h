// Saving and restoring a set of sections through a record store: a save is one save of the store,
// and a restore changes sections only after every record it needs has been read and checked.
#pragma once

#include <string>
#include <vector>

#include "host/PluginInterfaces.h"
#include "host/database/RecordStore.h"

namespace zdx {

// A section as the host holds it, with the tag it is stored under.
struct TaggedSection {
  int tag = 0;
  Section* section = nullptr;
};

// Why a save or restore stopped; `what` is none when it succeeded.
struct TransferOutcome {
  enum class What {
    none,
    notSent,      // a section's sendSelf failed: `result`, `sectionTag`
    notReceived,  // a section's recvSelf failed: `result`, `sectionTag`
    noCopy,       // a section could not be copied to check its record: `sectionTag`
    otherTag,     // the record of `sectionTag` names `namedTag`
    stopped,      // a request to stop (signal `result`) came before `sectionTag` (0: the commit)
  };
  What what = What::none;
  int sectionTag = 0;
  int result = 0;
  int namedTag = 0;
  std::string detail;  // the store's own account of the failure, or ""

  bool ok() const { return what == What::none; }
};

// Sends every section under `commitTag`, in the order given, within one save of `store`: with a
// store that keeps transactions either every record is kept or, after any failure, none. Each
// section's record goes under the section's tag (its own database tag is the same for every
// section of a kind). DatabaseError from the store (busy, read-only, a failed commit) passes
// through, after the save is abandoned.
TransferOutcome saveSections(RecordStore& store, int commitTag, const std::vector<TaggedSection>& sections);

// Receives every section from `commitTag` in one read of `store`: first into a copy of each section,
// keeping each record as it was read, and only when every record was read and checked into its
// section's copy (the sections' own receive checks included) is each section given its record
// from what was kept. The store is read once; a restore that fails changes no section.
TransferOutcome restoreSections(RecordStore& store, int commitTag, const std::vector<TaggedSection>& sections);

}  // namespace zdx
