// The model stages of a finish after a transcript with words in it, in their order: the
// model credentials, the pending screenshot work, transcript correction, screenshot review,
// the summary attempts with their preview, and after ready the meeting note, artifacts and
// vocabulary learning. Each stage is called through ModelStageSeams; in this build the
// transcript is corrected against the attached files (correct_meeting_transcript), the
// summary and the artifacts are made, the meeting's strong terms are learned into the
// account memory, and the kept screenshots are reviewed over the corrected lines.
// Without model credentials the correction, review and summary are skipped (the timing
// journal records why, the open meeting is told) and the meeting ends ready without a summary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "diagnostics/processing_timing.h"
#include "host/app_handle.h"
#include "recording/model_stage_input.h"
#include "sessions/session_manager.h"
#include "storage/batch_attempt.h"
#include "storage/transcript_line.h"
#include "todos/todo_item.h"
#include "workstream/summary_attempts.h"

namespace quorvil::recording {

inline constexpr std::string_view kNotAvailableInThisBuild = "not available in this build";
inline constexpr std::string_view kSummaryInputsChanged =
    "Speaker names or notes changed during generation. Generate the summary again.";
inline constexpr std::string_view kSummarySaveFailedPrefix = "the summary could not be saved: ";
inline constexpr std::string_view kSummaryCreditMessage =
    "Insufficient credit to generate the meeting summary. Recharge to continue.";
inline constexpr std::string_view kArtifactPipelineErrorPrefix = "Artifact pipeline error: ";
inline constexpr std::string_view kSummaryNotStartedPrefix = "The summary could not be started: ";

struct ModelStageSeams {
  // Whether the meeting's model jobs can reach a model; an error skips correction, review
  // and summary.
  std::function<core::Task<core::Status>(ModelStageInput)> prepare_model_jobs;
  // The corrected transcript; an error is logged and the uncorrected one goes on.
  std::function<core::Task<core::Result<std::vector<storage::TranscriptLine>>>(ModelStageInput)> correct_transcript;
  // Places the kept screenshots in the corrected transcript; never fails the finish.
  std::function<core::Task<void>(ModelStageInput)> review_screenshots;
  // One unified summary and to-do request (`attempt` is 1-based).
  std::function<core::Task<core::Result<SummaryAnswer>>(ModelStageInput, int attempt)> run_summary_job;
  // The meeting's documents from the published summary; answers the pipeline's stage name.
  std::function<core::Task<core::Result<std::string>>(ModelStageInput, std::vector<todos::IpcTodoItem>, std::string)>
      create_artifacts;
  // Learns the meeting's vocabulary into the account memory.
  std::function<core::Task<core::Status>(ModelStageInput)> learn_vocabulary;

  SummaryAttemptLimits summary_limits;
};

// The seams as this build has them.
ModelStageSeams product_model_stage_seams();

inline constexpr std::string_view kImportSummaryUnreadablePrefix = "Could not read the imported meeting's summary: ";

// How one flow runs the stages. The finish (the defaults) shows a summary preview, settles
// the pending screenshot work and corrects before the review. The import has neither preview
// nor pending screenshots, reviews first, traces the attempts, and fails when the summary
// state cannot be read or the speakers or notes changed during generation.
struct ModelStageFlow {
  bool summary_preview = true;
  bool settle_pending_screenshots = true;
  bool review_before_correction = false;
  bool changed_inputs_fail = false;
  // The caller entered "transcript_validation_and_agent_setup" and checked the transcript.
  bool validation_entered = false;
  std::function<void(std::string line)> trace;
};

struct ModelStagesResult {
  std::vector<todos::IpcTodoItem> todos;
  std::optional<std::string> published_summary;  // summary.md as published
  // With changed_inputs_fail: why the flow must fail (no outcome event was sent).
  std::optional<std::string> failure;
};

// From the transcript check to the summary outcome; the caller then marks the meeting ready.
core::Task<ModelStagesResult> run_model_stages(ModelStageInput input, const ModelStageSeams& seams,
                                               sessions::SessionManager& manager, diagnostics::ProcessingTimer& timer,
                                               std::int64_t recording_stopped_at_ms, ModelStageFlow flow = {});

// After the meeting is ready: the to-do list to the open view, the summary note, the
// artifacts, vocabulary learning.
core::Task<void> complete_ready_meeting(ModelStageInput input, const ModelStageSeams& seams,
                                        sessions::SessionManager& manager, std::vector<todos::IpcTodoItem> todos,
                                        std::optional<std::string> published_summary);

}  // namespace quorvil::recording
