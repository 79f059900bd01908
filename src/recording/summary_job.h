// The meeting summary of a finish or an import, as the product runs it: the model credentials
// checked before the model stages, and each attempt one unified summary and to-do request
// through the agent server the program runs, made ready to publish: the action items composed
// from the final to-dos, the citations bound to the passages the model was shown.
#pragma once

#include "core/error.h"
#include "core/runtime.h"
#include "recording/model_stages.h"
#include "workstream/summary_attempts.h"

namespace quorvil::recording {

// The key file and the account settings give the meeting's model jobs a way to a model: the
// refusal of workstream::meeting_model_refusal otherwise.
core::Task<core::Status> check_meeting_model_credentials(ModelStageInput input);

// One attempt: the meeting's context files and correction notes, the request under the
// transcription attempt's guard, then the summary composed and its citations bound. Writes
// nothing but what the request itself keeps (the meeting locale when it had none).
core::Task<core::Result<SummaryAnswer>> run_meeting_summary_job(ModelStageInput input, int attempt);

}  // namespace quorvil::recording
