// What a meeting's summary is composed from besides its transcript and speaker state, taken as
// one text so that a change made while a model writes the summary again is seen before the
// new summary replaces the old one.
#pragma once

#include <string>
#include <string_view>

#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::workstream {

// A compact JSON array of five elements, each the lowercase hex SHA-256 of one input's bytes:
// the meeting's context file list (session.json's "contextFiles"), its merged correction
// notes, its to-dos, the raw bytes of data/all_action_items.json (null when the file does not
// exist) and its summary citations as the file's compact {"items":[...]}. Fails with the first
// read that failed; an action-items file that cannot be read gives its I/O error.
storage::StorageResult<std::string> summary_inputs_fingerprint(const storage::StorageRoot& root,
                                                               std::string_view session_id);

// Whether a fingerprint taken now is byte for byte `earlier`; the read error of the new one.
storage::StorageResult<bool> summary_inputs_unchanged(std::string_view earlier, const storage::StorageRoot& root,
                                                      std::string_view session_id);

}  // namespace quorvil::workstream
