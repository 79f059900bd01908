// The evidence the application log gives a problem report: the lines of the daily log files
// of a time window that record an agent server start decision, a failed health probe, a
// routing mismatch or a speaker naming fallback, each reduced to a fixed event name.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "issue_reports/evidence.h"

namespace quorvil::issue_reports {

// The event of one log line stamped within [start, end], or nullopt when the line is skipped.
std::optional<EvidenceEvent> log_line_event(std::string_view line, core::SystemTime start, core::SystemTime end);

// The details of a speaker naming fallback: {"category"} for a known reason code,
// {"http_status"} for "model_http_NNN", else empty.
core::Json fallback_details(std::string_view message);

// Adds the app events of [start, end] from the daily files in `logs` (nullopt: no logs folder
// known, which sets `limited`), together with `shown`, the app events of the failures shown in
// that time: the source's limit applies to them all.
void collect_app_log_events(const std::optional<std::filesystem::path>& logs, core::SystemTime start,
                            core::SystemTime end, Evidence& evidence, std::vector<EvidenceEvent> shown = {});

}  // namespace quorvil::issue_reports
