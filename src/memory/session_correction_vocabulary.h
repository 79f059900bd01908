// A meeting's term list recomputed from the stored list, the model's and the user's correction
// notes and the notes about to be stored, with the spellings the run's correction job took from
// the account memory marked. Nothing is written here.
#pragma once

#include <string_view>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::memory {

// A read or parse error of the term list or of either notes file is returned; no partial list.
storage::StorageResult<std::vector<vocabulary::SessionTerm>> build_session_correction_vocabulary(
    const storage::StorageRoot& root, std::string_view session_id, const std::vector<vocabulary::CorrectionNote>& notes);

}  // namespace quorvil::memory
