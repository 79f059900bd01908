// The meeting summary of a finish or an import, as the product runs it: the model credentials
// checked before the model stages, and each attempt one unified summary and to-do request
// through the agent server the program runs, made ready to publish: the action items composed
// from the final to-dos, the citations bound to the passages the model was shown.
#pragma once

#include <chrono>
#include <string>

#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "core/runtime.h"
#include "recording/model_stage_input.h"
#include "workstream/summary_attempts.h"

namespace quorvil::recording {

// The key file and the account settings give the meeting's model jobs a way to a model: the
// refusal of workstream::meeting_model_refusal otherwise.
core::Task<core::Status> check_meeting_model_credentials(ModelStageInput input);

// One attempt: the meeting's context files and correction notes, the request under the
// transcription attempt's guard, then the summary composed and its citations bound. Writes
// nothing but what the request itself keeps (the meeting locale when it had none).
// Each retry of the model that the agent server reports is shown as the finish's progress.
core::Task<core::Result<SummaryAnswer>> run_meeting_summary_job(ModelStageInput input, int attempt);

// Where a summary attempt stands when the agent server retries the model: the attempt
// (1-based) of how many, and how long the attempts may still take if the model keeps failing.
struct SummaryRetryStanding {
  int attempt = 1;
  int max_attempts = 1;
  std::chrono::seconds left{0};
};

// The finish's progress line of a retry that the agent server reports, with the model's error,
// the server's retry count within this attempt, the attempt and the time that may be left.
std::string summary_retry_progress(const agent::TurnRetry& retry, const SummaryRetryStanding& standing);

// The longest a failing model may still keep the summary: what remains of this attempt's
// no-progress limit after `elapsed`, and a whole limit for each attempt after it.
std::chrono::seconds summary_time_left(int attempt, int max_attempts, std::chrono::milliseconds elapsed,
                                       std::chrono::milliseconds no_progress);

// The finish's progress line of a failed summary attempt that another attempt follows.
std::string summary_attempt_failed_progress(int attempt, int max_attempts, const std::string& error);

}  // namespace quorvil::recording
