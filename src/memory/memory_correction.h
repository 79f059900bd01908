// The account memory's side of a settled spelling: the first remembered spelling of the list is
// renamed to the settled one (merged into it when that is remembered too), or the settled
// spelling is added when none of them is remembered. At most one entry changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "memory/account_memory.h"
#include "memory/memory_entry.h"
#include "memory/memory_files.h"
#include "memory/memory_origin.h"

namespace quorvil::memory {

struct CorrectionMemoryUpdate {
  std::int64_t expected_user = 0;
  std::string expected_revision;
  std::vector<std::string> spellings;  // looked for in this order, white space collapsed
  std::string canonical;
  MemoryEntryKind kind = MemoryEntryKind::Term;  // of an added entry
  MemoryOrigin origin;
};

// Takes the read side of the account lock and the memory lock. Answers the memory after the
// change; fails with the sign-in text, "memory:account_changed", "memory:edit_conflict" when the
// memory no longer has the expected revision, or the memory's code.
core::Result<MemorySnapshot> update_memory_for_correction(const CorrectionMemoryUpdate& update,
                                                          MemoryFiles& files = disk_memory_files());

}  // namespace quorvil::memory
