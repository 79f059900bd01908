// What each model stage of a finish (recording/model_stages.h) is given, and the summary
// answer and attempt limits they share with the summary attempts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app_handle.h"
#include "storage/batch_attempt.h"
#include "storage/transcript_line.h"
#include "workstream/summary_attempts.h"

namespace quorvil::recording {

using workstream::SummaryAnswer;
using workstream::SummaryAttemptLimits;

// What every stage is given. Owned copies: an abandoned summary request may outlive the finish.
struct ModelStageInput {
  host::AppHandle app;
  std::string session_id;
  std::shared_ptr<const std::vector<storage::TranscriptLine>> transcript;  // with the speakers' names
  std::optional<storage::BatchAttemptRef> origin;  // the transcription attempt it came from
};

}  // namespace quorvil::recording
