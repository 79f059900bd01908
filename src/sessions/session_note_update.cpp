// The session manager's edit of one meeting note, and publications that replace the active
// meeting's summary text and notes (and, for a speaker edit, its transcript) with its files.
#include <algorithm>

#include "core/json_read.h"
#include "sessions/session_manager.h"
#include "sessions/session_notes.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"

namespace quorvil::sessions {
namespace {

using summary::MeetingNote;

// The order of the notes is kept, so the records in m_notes line up with the list they were made
// from.
std::vector<core::Json> note_records(const std::vector<MeetingNote>& notes) {
  std::vector<core::Json> out;
  for (const auto& note : summary::meeting_notes_to_json(notes)) out.push_back(note);
  return out;
}

// The active meeting's notes of this meeting as held in memory (records that do not read as
// notes are not the manager's to keep).
std::vector<MeetingNote> held_notes(const std::vector<core::Json>& records, const std::string& session_id) {
  std::vector<MeetingNote> notes;
  for (const auto& record : records) {
    auto note = core::read_json<MeetingNote>(record);
    if (note && note->session_id == session_id) notes.push_back(std::move(*note));
  }
  return notes;
}

}  // namespace

// Works on the meeting's complete note list: take it from memory for the active meeting or from
// the store for another one, put the note in, publish the whole list, and refresh memory last. A
// storage error before the publication succeeds returns with the held notes and summary as they
// were.
core::Task<ManagerResult<MeetingNote>> SessionManager::update_session_note(std::string session_id, MeetingNote note) {
  // Held to the end of the coroutine, so `active` stays true to the current id while the files and
  // the caches change. The locks are taken in the order id, transcript, notes, summary across this
  // file; another order could deadlock with these methods.
  auto id_guard = co_await m_current_id.lock.read();
  auto notes_guard = co_await m_notes.lock.write();
  const bool active = m_current_id.value == session_id;

  std::vector<MeetingNote> notes;
  if (active) {
    notes = held_notes(m_notes.value, session_id);
  } else {
    auto stored = co_await blocking([this, &session_id] { return summary::load_meeting_notes(m_store, session_id); });
    if (!stored) co_return std::unexpected(SessionManagerError::storage_error(stored.error()));
    // A meeting without stored notes leaves the list empty, and the given note becomes its first.
    if (*stored) notes = std::move(**stored);
  }
  auto same_id = std::find_if(notes.begin(), notes.end(), [&note](const MeetingNote& n) { return n.id == note.id; });
  if (same_id != notes.end()) {
    // An edit can't move the creation time: whatever the caller sent in created_at is replaced by
    // the value already held.
    note.created_at = same_id->created_at;
    *same_id = note;
  } else {
    // A note with an unknown id counts as created at the moment of its first update.
    note.created_at = note.updated_at;
    notes.push_back(note);
  }

  auto publish = [this, &session_id, &notes] {
    return speaker_evidence::with_consistent_speaker_state(m_store, session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& root) {
      return publish_session_notes(root, session_id, notes, state);
    });
  };
  auto published = co_await blocking(std::move(publish));
  if (!published) co_return std::unexpected(SessionManagerError::storage_error(published.error()));

  if (active) {
    // The publication hands back just a status, while the summary text it wrote comes from
    // corrected or rendered notes, so the text is read back instead of being joined here.
    auto summary = co_await blocking([this, &session_id] { return read_session_summary(m_store, session_id); });
    if (!summary) co_return std::unexpected(SessionManagerError::storage_error(summary.error()));
    auto summary_guard = co_await m_summary_text.lock.write();
    m_summary_text.value = std::move(*summary);
    m_notes.value = note_records(notes);
  }
  co_return note;
}

core::Task<storage::StorageResult<std::optional<std::string>>> SessionManager::publish_with_summary_copies(
    SummaryCopiesPublication publish) {
  auto id_guard = co_await m_current_id.lock.read();
  auto notes_guard = co_await m_notes.lock.write();
  auto summary_guard = co_await m_summary_text.lock.write();
  SummaryCopies copies;
  copies.active_meeting = m_current_id.value;
  if (copies.active_meeting) {
    copies.summary = m_summary_text.value.value_or("");
    copies.notes = held_notes(m_notes.value, *copies.active_meeting);
  }
  // The snapshot is what the copies are compared with after `publish` has had the chance to change
  // them.
  const SummaryCopies held = copies;
  auto published = co_await blocking([&publish, &copies] { return publish(copies); });
  if (copies.active_meeting) {
    // Comparing first keeps untouched caches exactly as they were: an absent summary, passed on as
    // "", stays absent, and note records that held_notes left out are not dropped.
    if (copies.summary != held.summary) m_summary_text.value = copies.summary;
    if (copies.notes != held.notes) m_notes.value = note_records(copies.notes);
  }
  co_return published;
}

// Runs `store`, copies its result into the caches if the meeting is active, then passes that
// result to `then`. For another meeting no cache is locked or changed.
core::Task<storage::StorageResult<speaker_evidence::SpeakerState>> SessionManager::store_speaker_state_with_copies(
    std::string session_id, SpeakerStateStore store, StoredSpeakerStateUse then) {
  auto id_guard = co_await m_current_id.lock.read();
  const bool active = m_current_id.value == session_id;
  std::optional<core::AsyncRwLock::WriteGuard> transcript_guard;
  std::optional<core::AsyncRwLock::WriteGuard> notes_guard;
  std::optional<core::AsyncRwLock::WriteGuard> summary_guard;
  if (active) {
    transcript_guard = co_await m_transcript.lock.write();
    notes_guard = co_await m_notes.lock.write();
    summary_guard = co_await m_summary_text.lock.write();
  }
  auto stored = co_await blocking(std::move(store));
  if (!stored) co_return stored;
  if (active) {
    m_transcript.value = stored->lines;
    // A state without notes empties the cache, so notes from before the store don't linger.
    m_notes.value = note_records(stored->notes ? *stored->notes : std::vector<MeetingNote>{});
    m_summary_text.value = stored->summary_text;
    // The cache locks go before `then` runs, so it doesn't hold up readers of the transcript,
    // notes and summary. The id lock is still held, so `then` must not wait for a change of the
    // current meeting.
    summary_guard.reset();
    notes_guard.reset();
    transcript_guard.reset();
  }
  const speaker_evidence::SpeakerState& kept = *stored;
  auto use = [&then, &kept] { then(kept); };
  co_await blocking(std::move(use));
  co_return stored;
}

}  // namespace quorvil::sessions
