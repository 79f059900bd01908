// The summary of a stored meeting: written by the meeting summary job from what the meeting
// folder holds ("workstream-summary.md"), or taken from a summary the caller already has;
// committed to the meeting only while its speaker state and notes are still those the run
// read, then the meeting's artifacts made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"
#include "workstream/meeting_artifacts.h"
#include "workstream/summary_inputs.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {

inline constexpr std::string_view kWorkstreamSummaryPromptName = "workstream-summary.md";
inline constexpr std::string_view kEmptySummaryAnswer = "LLM returned empty response for summary generation";
inline constexpr std::string_view kMeetingChangedDuringSummary =
    "Meeting changed during summary generation; existing notes were preserved";
inline constexpr std::string_view kSnapshotUnresolved = "Summary snapshot contains unresolved references";

struct WorkstreamSummaryRequest {
  std::string session_id;
  // This Markdown is the summary and no model is asked.
  std::optional<std::string> snapshot;
  // With a handle, the prompt, the answer and a failed exchange go to the agent event log.
  std::optional<host::AppHandle> app;
};

// Begins the meeting summary job for a meeting and answers its exchange.
using SummaryJobStart = std::function<core::Task<core::Result<UnifiedExchange>>(std::string session_id)>;

// "Required prompt template unavailable: <name>" for the first of the run's documents that is
// missing or blank.
core::Status check_workstream_summary_templates();

core::Task<core::Result<PipelineRunResult>> run_workstream_summary(storage::StorageRoot root,
                                                                   WorkstreamSummaryRequest request,
                                                                   SummaryJobStart begin_job);

// The run for the commands, which hold the account-switch lock for their whole length: the
// sessions root resolved, the key file's meeting summary job, inside the task's model-job
// scope.
core::Task<core::Result<PipelineRunResult>> run_workstream_summary_job(const storage::AccountSwitchReadGuard& held,
                                                                       WorkstreamSummaryRequest request);

}  // namespace quorvil::workstream
