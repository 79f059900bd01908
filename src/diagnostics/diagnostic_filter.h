// The reduced form of diagnostics payloads, used whenever full diagnostics are off and again on
// stored lines that leave the machine: only known events are kept, and of those only counters,
// flags, timings and a few enumerated words, never free text.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"

namespace quorvil::diagnostics {

// The kept payload of `event`, or nullopt when the event is not recorded at all.
std::optional<core::Json> filter_diagnostic_details(std::string_view event, const core::Json& details);

// The identifiers, counters, token usage, times and error categories of a model-job payload.
core::Json summarize_model_job_details(const core::Json& details);

}  // namespace quorvil::diagnostics
