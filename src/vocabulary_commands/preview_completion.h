// The meeting's summary preview as a vocabulary change republishes it: the same record marked
// complete, its content emptied and its references dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kSummaryPreviewPath = "data/summary_preview.json";

// The new content of "data/summary_preview.json"; none when the meeting has no preview. A read
// failure is Io, a preview that does not parse Json; the file is never written here.
storage::StorageResult<std::optional<std::string>> complete_summary_preview(const storage::StorageRoot& root,
                                                                           std::string_view session_id);

}  // namespace quorvil::vocabulary_commands
