// The evidence a meeting folder gives a problem report: the lines of its processing-timing and
// visual-context diagnostics (through the diagnostics allow-list, flattened to plain values)
// and its speaker assessments (reduced to counts, one word and an attempt id).
#pragma once

#include <filesystem>
#include <optional>

#include "core/json.h"
#include "issue_reports/diagnostics_event.h"
#include "issue_reports/evidence.h"

namespace quorvil::issue_reports {

inline constexpr std::size_t kMaxAssessmentFiles = 20;

// The event of one speaker assessment value, or nullopt when it has no `groups` array.
std::optional<EvidenceEvent> assessment_event(const core::Json& value, std::int64_t modified_ms);

// Adds the processing, visual and speakers events of the meeting folder `folder` (canonical).
void collect_meeting_diagnostics(const std::filesystem::path& folder, Evidence& evidence);

}  // namespace quorvil::issue_reports
