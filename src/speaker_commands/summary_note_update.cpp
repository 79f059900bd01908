/*
 * Replaces one summary note's text under nested checks. update_summary_note takes the edit guards
 * and, inside the manager's publication call, enters the consistent speaker state, where edit_note
 * compares, publishes and reads back. The shared Outcome starts as the conflict refusal and
 * becomes a view only at the end of edit_note, so a storage result without an error does not by
 * itself mean that the note was saved.
 */
#include "speaker_commands/summary_note_update.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/utc_stamp.h"
#include "meeting_vocabulary/vocabulary_retention.h"
#include "sessions/session_notes.h"
#include "speaker_commands/meeting_edit_guard.h"
#include "speaker_evidence/speaker_state.h"
#include "speakers/speaker_names_view.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"

namespace quorvil::speaker_commands {
namespace {

using speaker_evidence::SpeakerState;
using storage::StorageStatus;
using summary::MeetingNote;

// What the edit came to inside the checked speaker state: the view, or (until it is made) the
// conflict text.
using Outcome = core::Result<commands::JsonText>;

// The edit on the accepted speaker state, with the session manager's copies of the open
// meeting (`copies`), which follow whatever was published even when reading it back fails.
StorageStatus edit_note(const SummaryNoteUpdateRequest& request, const SpeakerState& state,
                        const storage::StorageRoot& root, sessions::SessionManager::SummaryCopies& copies,
                        Outcome& outcome) {
  // Only a failed load matters here; the record's content is not used.
  auto record = storage::load_session_metadata(root, request.session_id);
  if (!record) return std::unexpected(record.error());
  // An empty status is success for storage, so this return leaves the conflict text in outcome. A
  // meeting without a stored summary ends here too.
  if (!state.summary_text || *state.summary_text != request.expected_summary) return {};
  std::vector<MeetingNote> notes = state.notes ? *state.notes : copies.notes;
  // Both must match: if note n1 was shown as "A" and now reads "B", the id alone does not count
  // and the edit is refused.
  auto note = std::ranges::find_if(notes, [&request](const MeetingNote& n) {
    return n.id == request.note_id && n.content == request.expected_content;
  });
  if (note == notes.end()) return {};
  // The list is a local copy, so the manager's copies stay as they were if publishing fails.
  note->content = request.content;
  note->is_edited = true;
  note->updated_at = core::format_utc_stamp(core::now_utc());

  auto published = sessions::publish_meeting_notes(root, request.session_id, notes, state);
  if (!published) return std::unexpected(published.error());
  // Set before the read-back, so an error in a later step leaves the copies at the published text.
  copies.notes = published->notes;
  copies.summary = published->summary;

  SpeakerState refreshed = state;
  auto stored_notes = summary::load_meeting_notes(root, request.session_id);
  if (!stored_notes) return std::unexpected(stored_notes.error());
  // Must come before the move on the next line. Absent notes give an empty list here but stay
  // absent in refreshed.
  copies.notes = stored_notes->value_or(std::vector<MeetingNote>{});
  refreshed.notes = std::move(*stored_notes);
  auto summary_text = storage::read_session_summary(root, request.session_id);
  if (!summary_text) return std::unexpected(summary_text.error());
  copies.summary = summary_text->value_or("");
  refreshed.summary_text = std::move(*summary_text);
  // Unreadable citations become an empty list instead of failing an edit that is already
  // published.
  auto citations = summary::load_summary_citations(root, request.session_id);
  refreshed.citations = citations ? std::move(*citations) : std::vector<summary::SummaryCitationItem>{};

  outcome = commands::JsonText{
      speakers::write_speaker_names_view(speakers::build_speaker_names_view(request.session_id, refreshed))};
  return {};
}

}  // namespace

core::Task<core::Result<commands::JsonText>> update_summary_note(SummaryNoteUpdateRequest request,
                                                                sessions::SessionManagerState& state,
                                                                host::AppHandle app) {
  sessions::SessionManager& manager = *state.manager;
  auto guards = co_await begin_meeting_edit(manager, request.expected_user_id, kSummaryNoteBusy);
  if (!guards) co_return std::unexpected(std::move(guards).error());

  const storage::StorageRoot& root = manager.store();
  // The guards looked at the manager's current meeting; this checks the stored state of the
  // requested one, which may be a different meeting.
  auto read_record = [&root, &request] { return storage::load_session_metadata(root, request.session_id); };
  auto record = co_await manager.runtime().run_blocking(std::move(read_record));
  if (!record) co_return core::fail(record.error().message());
  if (storage::is_busy_session_state(record->state)) co_return core::fail(std::string(kSummaryNoteBusy));

  Outcome outcome = core::fail(std::string(kSummaryChanged));
  auto publish = [&](sessions::SessionManager::SummaryCopies& copies)
      -> storage::StorageResult<std::optional<std::string>> {
    // Another active meeting is not an error: outcome keeps its initial conflict text and nothing
    // is written.
    if (copies.active_meeting != request.session_id) return std::nullopt;
    auto edited = speaker_evidence::with_consistent_speaker_state(
        root, request.session_id, [&](const SpeakerState& speaker_state, const storage::StorageRoot& pinned) {
          return edit_note(request, speaker_state, pinned, copies, outcome);
        });
    if (!edited) return std::unexpected(edited.error());
    return std::nullopt;
  };
  auto published = co_await manager.publish_with_summary_copies(std::move(publish));
  if (!published) co_return core::fail(published.error().message());
  // Stops on a conflict, so vocabulary retention runs only for a saved edit.
  if (!outcome) co_return std::move(outcome);

  auto retain = [&app, &request] {
    meeting_vocabulary::publish_with_vocabulary_retention(app, request.session_id, memory::MeetingSection::Summary,
                                                          request.note_id, request.expected_content, request.content);
  };
  co_await manager.runtime().run_blocking(std::move(retain));
  co_return std::move(outcome);
}

}  // namespace quorvil::speaker_commands
