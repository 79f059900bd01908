// Writing a meeting's summary text without a summary document: summary.md with the meeting's
// correction notes applied, published in one step that also removes a stored summary document
// (which would no longer match the text).
#pragma once

#include <string_view>

#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::vocabulary {

// The meeting's session.json must load (its error is returned, nothing written); notes that
// cannot be read leave the text as it is. The publication's error is returned.
storage::StorageStatus write_corrected_summary(const storage::StorageRoot& root, std::string_view session_id,
                                                std::string_view text);

}  // namespace quorvil::vocabulary
