// The commands of a meeting's visual report: `generate_structured_summary` makes it (or
// answers the current one), `get_structured_summary` names the current one,
// `open_structured_summary` brings its file up to date and opens it in the browser, and
// `prepare_visual_report_share` checks it and answers what a share of it publishes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/json_read.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "template_commands/structured_report_job.h"

namespace quorvil::template_commands {

inline constexpr std::string_view kSignInToShareReport = "Sign in to share";
inline constexpr std::string_view kFinishBeforeSharingReport =
    "Finish recording, processing, or chatting before sharing a report";
inline constexpr std::string_view kReportOutOfDate =
    "This visual report is out of date. Open the current report and try again.";
inline constexpr std::string_view kTranscriptChangedBeforeShare =
    "The transcript changed. Regenerate the summary before sharing this report.";
inline constexpr std::string_view kReportEmptyOrTooLarge = "The visual report is empty or too large to share.";
inline constexpr std::string_view kSummaryChangedBeforeShare =
    "The summary changed. Open the current report and try again.";

// A report's id as the front end names it: any textual form of a UUID; kept in the
// 36-character lower-case hyphenated form.
struct ReportId {
  std::string text;
};

core::Task<ReportResult> generate_structured_summary(host::AppHandle app, std::string sessionId,
                                                     std::int64_t expectedUserId, sessions::SessionManagerState& state,
                                                     settings::ConfigWrapper& config);

core::Task<core::Result<std::optional<std::string>>> get_structured_summary(std::string sessionId,
                                                                            std::int64_t expectedUserId);

// True once opened; false when the report is missing or not current.
core::Task<core::Result<bool>> open_structured_summary(std::string sessionId, std::int64_t expectedUserId,
                                                       ReportId reportId, settings::ConfigWrapper& config);

// {"sourceKey", "title", "meetingDate", "content"}.
core::Task<core::Result<core::Json>> prepare_visual_report_share(std::string sessionId, std::int64_t expectedUserId,
                                                                 ReportId reportId,
                                                                 sessions::SessionManagerState& state,
                                                                 std::shared_ptr<host::ChatCancelState> chat,
                                                                 settings::ConfigWrapper& config);

// "<main>", the page's text between its first "<main>" and the first "</main>" after it, and
// "</main>"; none when that text is blank or the element would exceed 1 MiB.
std::optional<std::string> extract_report_main(std::string_view page);

}  // namespace quorvil::template_commands

namespace quorvil::core {
template <>
struct JsonRead<template_commands::ReportId> {
  static Result<template_commands::ReportId> read(const Json& value);
};
}  // namespace quorvil::core
