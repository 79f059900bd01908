// The stages of a finish that other subsystems carry out: sealing the capture's archive
// clock, whole-meeting transcription, and the seams of the model stages after the transcript
// (model_stages.h). The finish calls them at their places; until their subsystems provide
// them the defaults do nothing, except whole-meeting transcription, which is this program's
// own. A test or a subsystem registers its own as the managed FinishStagesState.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/archive_clock_writer.h"
#include "capture/kept_pcm.h"
#include "capture/live_encoder.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "recording/finish_transcription.h"
#include "recording/model_stages.h"
#include "sessions/session_manager.h"
#include "storage/batch_attempt_record.h"
#include "storage/transcript_line.h"
#include "todos/todo_item.h"

namespace quorvil::recording {

struct FinishStages {
  // The archive clock sealed against the kept audio; the stage bounds its own wait for the
  // clock (2 s) and its outcome does not change the finish.
  std::function<core::Task<void>(std::shared_ptr<capture::ArchiveClockWriter>, std::shared_ptr<capture::KeptPcm>)>
      seal_archive_clock;
  // The whole meeting transcribed again and committed, or none when no attempt could be
  // made: the finish then commits the live lines itself. An error fails the finish.
  std::function<core::Task<core::Result<std::optional<MeetingTranscription>>>(BatchTranscriptionRequest)>
      transcribe_meeting;
  // The model stages after the transcript (model_stages.h).
  ModelStageSeams model = product_model_stage_seams();

  std::chrono::milliseconds encoder_limit{30000};
};

FinishStages default_finish_stages();

struct FinishStagesState {
  FinishStages stages = default_finish_stages();
};

// The stages registered as FinishStagesState, else the defaults.
FinishStages registered_finish_stages(const host::AppHandle& app);

}  // namespace quorvil::recording
