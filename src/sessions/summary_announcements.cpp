/*
 * Compares what a summary generation read with the meeting's present speaker state, and announces
 * or stores its result. Announcing and publishing both do their check and their effect inside one
 * callback of with_consistent_speaker_state, using the state and pinned root handed to it, and
 * carry the outcome out in a captured variable. An outdated result ends the callback with success,
 * so the caller sees false or none and not an error.
 */
#include "sessions/summary_announcements.h"

#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "summary/notes_event.h"
#include "summary/summary_publication.h"

namespace quorvil::sessions {
namespace {

using summary::MeetingNote;

// The notes as compact JSON text; the word null for none.
core::Result<std::string> notes_text(const std::optional<std::vector<MeetingNote>>& notes) {
  if (!notes) return std::string("null");
  try {
    return summary::meeting_notes_to_json(*notes).dump();
  } catch (const std::exception& e) {
    return core::fail(e.what());
  }
}

}  // namespace

// The revision and the summary text are compared first, so the notes are turned into JSON only
// when both agree. Revision 4 against an expected 3 answers false at once, and no serialisation
// error can arise then.
storage::StorageResult<bool> summary_expectation_holds(const speaker_evidence::SpeakerState& state,
                                                       const SummaryExpectation& expected) {
  if (state.names.revision != expected.speaker_revision) return false;
  if (state.summary_text != expected.summary_text) return false;
  auto now = notes_text(state.notes);
  if (!now) return std::unexpected(storage::SessionStorageError::json(now.error().message));
  auto then = notes_text(expected.notes);
  if (!then) return std::unexpected(storage::SessionStorageError::json(then.error().message));
  if (*now != *then) return false;
  return state.lines == expected.evidence_lines;
}

storage::StorageResult<bool> announce_produced_note(const host::AppHandle& app, const storage::StorageRoot& root,
                                           std::string_view session_id,
                                           const std::optional<storage::BatchAttemptRef>& attempt, MeetingNote note) {
  bool emitted = false;
  auto done = speaker_evidence::with_consistent_speaker_state(root, session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
    // An absent attempt skips the check; a stale one ends the callback before the payload is built
    // and leaves emitted false.
    if (attempt && !batch_attempt_is_current(*attempt, pinned, session_id)) return storage::StorageStatus{};
    auto payload =
        summary::build_notes_produced_payload(state.notes, state.citations, std::string(session_id), {note});
    (void)summary::emit_notes_produced(app, payload);
    emitted = true;
    return storage::StorageStatus{};
  });
  if (!done) return std::unexpected(done.error());
  return emitted;
}

storage::StorageResult<bool> announce_produced_summary_note(const host::AppHandle& app, const storage::StorageRoot& root,
                                                   std::string_view session_id,
                                                   const std::optional<storage::BatchAttemptRef>& attempt,
                                                   std::string summary_text, std::string timestamp) {
  // The id depends on the meeting alone, so a later summary of meeting m1 is again note-m1. The
  // values are matched by position and must follow MeetingNote's field order.
  MeetingNote note{"note-" + std::string(session_id), std::string(session_id), std::move(summary_text), false,
                   timestamp, timestamp};
  return announce_produced_note(app, root, session_id, attempt, std::move(note));
}

storage::StorageResult<std::optional<std::string>> publish_summary_if_unchanged(
    const storage::StorageRoot& root, std::string_view session_id, const SummaryExpectation& expected,
    std::string_view summary_markdown, const std::vector<summary::SummaryCitationItem>& citations) {
  std::optional<std::string> published;
  auto done = speaker_evidence::with_consistent_speaker_state(root, session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
    auto same = summary_expectation_holds(state, expected);
    // The lambda declares no return type, so its returns must all be StorageStatus; a bare
    // std::unexpected would not compile beside them.
    if (!same) return storage::StorageStatus(std::unexpected(same.error()));
    if (!*same) return storage::StorageStatus{};
    auto created = summary::create_summary_document(pinned, session_id, summary_markdown, citations, state.names, state.lines);
    if (!created) return created;
    // The caller gets the stored text, not summary_markdown. An error here comes after the
    // document was created.
    auto text = read_session_summary(pinned, session_id);
    if (!text) return storage::StorageStatus(std::unexpected(text.error()));
    // A summary read back as absent becomes an empty string, because none means that nothing was
    // written.
    published = text->value_or(std::string());
    return storage::StorageStatus{};
  });
  if (!done) return std::unexpected(done.error());
  return published;
}

}  // namespace quorvil::sessions
