// The finish's transcript correction: the meeting's attached files converted to pages, the
// correction job of the meeting's model route, then the context-correction flow that stores
// the notes and renders the meeting's texts again. The corrected lines go on to the summary.
#pragma once

#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "recording/model_stage_input.h"
#include "storage/transcript_line.h"

namespace quorvil::recording {

core::Task<core::Result<std::vector<storage::TranscriptLine>>> correct_meeting_transcript(ModelStageInput input);

}  // namespace quorvil::recording
