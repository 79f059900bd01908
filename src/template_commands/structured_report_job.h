// The generation of a meeting's visual report: its saved summary restructured by one model
// answer (the "visual_report" job, the agent "extraction"), checked, rendered with the
// meeting's action plan, and written as a new report file only while the summary and the
// transcript it was made from are still the meeting's.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/async_lock.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "model_jobs/model_job_command_error.h"
#include "sessions/session_manager.h"
#include "storage/storage_root.h"
#include "templates/report_files.h"

namespace quorvil::template_commands {

inline constexpr std::string_view kStructuredSummaryPromptName = "workstream-structured-summary.md";
inline constexpr std::string_view kReportNeedsSummary = "This meeting needs a saved summary.";
inline constexpr std::string_view kReportMeetingBusy =
    "Finish the current meeting operation before generating a structured summary.";
inline constexpr std::string_view kReportSummaryFromOlderTranscript =
    "Regenerate the text summary before making a structured report.";
inline constexpr std::string_view kReportPromptUnavailable = "The structured summary prompt is unavailable.";
inline constexpr std::string_view kReportWithoutText = "Could not generate the structured summary. Please try again.";
inline constexpr std::string_view kReportSummaryChanged = "The summary changed during generation. Please try again.";
inline constexpr std::string_view kReportTranscriptChanged =
    "The transcript changed during generation. Please try again.";

struct ReportGenerationInput {
  host::AppHandle app;
  storage::StorageRoot root;
  std::string session_id;
  std::filesystem::path output_dir;
  templates::SummarySource source;  // as the command read it
  std::string ui_language;
  std::shared_ptr<sessions::SessionManager> manager;
  std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold;  // shared by the job's agent turn
};

using ReportResult = std::expected<std::string, model_jobs::ModelJobCommandError>;

// The new report's id. Runs in the caller's model-job and memory scopes; writes nothing but the
// job's timing row before the page itself.
core::Task<ReportResult> generate_structured_report(ReportGenerationInput input);

// The compact {"has_saved_actions", "summary"} the prompt is given.
std::string report_summary_json(bool has_saved_actions, std::string_view summary);

}  // namespace quorvil::template_commands
