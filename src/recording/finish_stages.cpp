/*
 * Chooses the stages a finish runs: a registered set replaces the defaults as a whole, and single
 * stages are not merged.
 */
#include "recording/finish_stages.h"

#include "recording/batch_finish.h"
#include "speaker_evidence/archive_clock.h"

namespace quorvil::recording {

FinishStages default_finish_stages() {
  FinishStages stages;
  stages.seal_archive_clock = [](std::shared_ptr<capture::ArchiveClockWriter> clock,
                                 std::shared_ptr<capture::KeptPcm> kept) {
    return speaker_evidence::seal_archive_clock(std::move(clock), std::move(kept));
  };
  stages.transcribe_meeting = transcribe_finished_meeting;
  return stages;
}

FinishStages registered_finish_stages(const host::AppHandle& app) {
  auto registered = app.states ? app.states->try_state<FinishStagesState>() : nullptr;
  // Answers a copy, so a finish keeps its stages even if the registered state changes later.
  return registered ? registered->stages : default_finish_stages();
}

}  // namespace quorvil::recording
