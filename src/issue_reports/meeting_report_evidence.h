// The evidence a meeting folder gives a problem report: the lines of its processing-timing and
// visual-context diagnostics (through the diagnostics allow-list, flattened to plain values)
// and its speaker assessments (reduced to counts, one word and an attempt id).
#pragma once

#include <filesystem>
#include <optional>

#include "core/json.h"
#include "issue_reports/evidence.h"

namespace quorvil::issue_reports {

inline constexpr std::size_t kMaxDetailKeys = 28;
inline constexpr std::size_t kMaxAssessmentFiles = 20;

// The entries of `object` in key order: plain values under their own key, an inner object's
// plain values under "outer.inner"; everything else dropped. Over 28 keys, the greatest keys
// beginning "usage." or "generation." go first; nullopt when that does not bring it to 28.
std::optional<core::Json> flatten_details(const core::Json& object);

// The event of one diagnostics line, or nullopt when the line is skipped.
std::optional<EvidenceEvent> diagnostics_line_event(EvidenceSource source, std::string_view line);

// The event of one speaker assessment value, or nullopt when it has no `groups` array.
std::optional<EvidenceEvent> assessment_event(const core::Json& value, std::int64_t modified_ms);

// Adds the processing, visual and speakers events of the meeting folder `folder` (canonical).
void collect_meeting_diagnostics(const std::filesystem::path& folder, Evidence& evidence);

}  // namespace quorvil::issue_reports
