// Finding a prepared hand-off package of a meeting by its id, for opening: only published
// package folders count (never a staging folder), each with its brief and a manifest naming
// that id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::handoff {

inline constexpr std::string_view kInvalidHandoffId = "Invalid handoff identifier";
inline constexpr std::string_view kHandoffUnavailable = "Prepared handoff is unavailable";

// The lowercase hyphenated form of a UUID written in any standard form (hyphenated, 32 digits,
// braced, "urn:uuid:"); none for any other text.
std::optional<std::string> parse_handoff_id(std::string_view text);

// Blocking. The canonical folder of the package of `handoff_id` in meeting `session_id` of the
// signed-in account; the active account's read guard is held only while it looks. `sessions`
// is the store's sessions root.
core::Result<std::filesystem::path> find_prepared_handoff(const storage::StorageRoot& sessions,
                                                          std::string_view session_id, std::string_view handoff_id);

}  // namespace quorvil::handoff
