// How the calendar and sharing check recognises its own shares without touching its record:
// a public share's body as an anonymous visitor reads it, and an entry of the sharing
// service's listing during the clean-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "sealed_case/check_stages.h"

namespace quorvil::selfcheck::session_workflows {

// The member names of an object, sorted by their bytes (empty for anything else).
std::vector<std::string> sorted_object_keys(const core::Json& value);

// The public body of `share` (the summary's when its kind is "meeting_summary"): exactly the
// ten public members, its id, kind, format, schema 1, the meeting's title and date, the
// fixture's public text, positive integer creation and update times, and an integer expiry
// after `now` (seconds since the epoch).
bool public_payload_matches(const sealed_case::WorkflowShare& share, std::string_view title, std::string_view meeting_date,
                            const core::Json& body, std::int64_t now);

// One entry of the summary's (or the transcript's) listing as the fixture's share, with no
// public link. Codes: "workflows_cleanup_foreign_share", "workflows_cleanup_id_invalid".
core::Result<sealed_case::WorkflowShare> collect_listed_share(std::string_view session_id, const core::Json& entry,
                                                       bool summary_listing);

}  // namespace quorvil::selfcheck::session_workflows
