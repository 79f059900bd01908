// One line of a meeting's diagnostics as a problem report's event: its details through the
// diagnostics allow-list, flattened to plain values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "issue_reports/evidence.h"

namespace quorvil::issue_reports {

inline constexpr std::size_t kMaxDetailKeys = 28;

// The entries of `object` in key order: plain values under their own key, an inner object's
// plain values under "outer.inner"; everything else dropped. Over 28 keys, the greatest keys
// beginning "usage." or "generation." go first; nullopt when that does not bring it to 28.
std::optional<core::Json> flatten_details(const core::Json& object);

// The event of one diagnostics line, or nullopt when the line is skipped.
std::optional<EvidenceEvent> diagnostics_line_event(EvidenceSource source, std::string_view line);

}  // namespace quorvil::issue_reports
