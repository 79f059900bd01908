// The draft summary shown while a meeting's summary is still produced, packed as a meeting of
// one note marked as a draft, so that it can be shared before the summary is final.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "sharing/shared_package.h"
#include "storage/storage_root.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kInvalidDraft = "Invalid draft summary";
inline constexpr std::string_view kDraftGone = "Draft changed or finished. Reopen sharing and try again.";
inline constexpr std::string_view kDraftWarning = "> Draft summary — may change after review.\n\n";
inline constexpr std::size_t kMaxDraftTitleBytes = 240;

// "Draft — {name}", cut after whole characters to at most 240 bytes.
std::string draft_title(std::string_view name);

// The checked package of the meeting's current draft `attempt_id` (compared as sent), or the
// first failure's text. Reads files only.
core::Result<sharing::SharedSessionPackage> build_summary_preview_package(const storage::StorageRoot& root,
                                                                          std::string_view session_id,
                                                                          std::string_view attempt_id);

}  // namespace quorvil::sharing_commands
