/*
 * Builds the fixture meeting step by step, each step leaning on the one before: storage first,
 * then audio, import mark, transcript, notes and last the state. The id and creation time returned
 * by the first step feed all the later ones. The first step that fails ends the sequence, and the
 * caller gets one code for it whichever step it was, with no rollback of what was already written.
 */
#include "selfcheck/session_workflows/workflow_seed.h"

#include "core/clock.h"
#include "sealed_case/check_stages.h"
#include "selfcheck/check_code.h"
#include "selfcheck/session_workflows/workflow_fixture.h"
#include "sessions/session_creation.h"
#include "sessions/session_notes.h"
#include "sessions/session_updates.h"
#include "sessions/speaker_state_commit.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/file_replace.h"
#include "storage/import_mark.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

// The note is published from inside the callback, with the speaker state and the `pinned` root
// handed to it and not the outer `root`, so the notes and the state they are published with belong
// together.
storage::StorageStatus save_owned_summary(const storage::StorageRoot& root, const SeededMeeting& meeting) {
  const std::vector<summary::MeetingNote> notes = {{std::string(sealed_case::kWorkflowSummaryId), meeting.session_id,
                                                    std::string(kOwnedSummary), false, meeting.meeting_date,
                                                    meeting.meeting_date}};
  return speaker_evidence::with_consistent_speaker_state(
      root, meeting.session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
        return sessions::publish_session_notes(pinned, meeting.session_id, notes, state);
      });
}

storage::StorageStatus seed_files(const storage::StorageRoot& root, const SeededMeeting& meeting) {
  const std::string& id = meeting.session_id;
  QV_TRY(storage::write_file_durable_stored(storage::session_dir_path(root, id) / "audio.wav", build_silent_wav()));
  QV_TRY(storage::mark_session_imported(root, id, core::now_utc()));
  storage::TranscriptLine line;
  line.id = kWorkflowLineId;
  line.text = sealed_case::kWorkflowPublicTranscript;
  QV_TRY(sessions::commit_session_speaker_state(root, id, {line}));
  QV_TRY(save_owned_summary(root, meeting));
  // Ready comes last, so a meeting whose audio, transcript or notes failed is not marked ready
  // here.
  QV_TRY(sessions::update_session_state(root, id, storage::SessionState::Ready));
  return {};
}

}  // namespace

core::Result<SeededMeeting> seed_workflow_meeting(const storage::StorageRoot& root, std::string_view title) {
  auto created = sessions::create_session_storage(root, title, false);
  if (!created) return check_failure("workflows_seed_failed");
  SeededMeeting meeting{created->id, created->created_at};
  if (!seed_files(root, meeting)) return check_failure("workflows_seed_failed");
  return meeting;
}

}  // namespace quorvil::selfcheck::session_workflows
