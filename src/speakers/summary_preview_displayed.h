// The first display of a meeting's provisional summary, recorded once per attempt in the
// meeting's processing-timing journal as "summary_first_displayed".
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::speakers {

inline constexpr std::string_view kSummaryFirstDisplayedEvent = "summary_first_displayed";

// Reads the meeting's stored preview and records its first display when it is the preview of
// `attempt_id`, its recording's stop is known, it has content or is complete, and the attempt's
// display was not recorded yet in this process. Errors: "Invalid path: Invalid session ID"
// before any path is made, the storage root's display text, the read's I/O text, the
// preview reader's message with its position. Run with the account-switch read side held;
// blocking.
core::Status record_summary_preview_displayed(const storage::StorageRoot& root, std::string_view session_id,
                                              std::string_view attempt_id, std::int64_t displayed_at_ms);

// `displayed` minus `stopped`, saturated at the signed 64-bit limits, 0 when negative.
std::uint64_t stop_to_display_ms(std::int64_t stopped, std::int64_t displayed);

}  // namespace quorvil::speakers
