/*
 * Proves that a recorded meeting was really saved, by reading it back from storage and holding it
 * against a case's rule. The folder's location is settled before anything in it is read, and the
 * first failing step decides the code. The digests are a separate, later step that works on the
 * lines already loaded, so they describe exactly the transcript that was judged.
 */
#include "selfcheck/check_meeting_folder.h"

#include <string>

#include "core/path_components.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/whole_monitor/meeting_evidence.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"

namespace quorvil::selfcheck {

namespace fs = std::filesystem;

bool meeting_folder_private(const fs::path& root, const storage::StorageRoot& store, std::int64_t account,
                            std::string_view id) {
  const fs::path expected = root / "sessions" / storage::account_scope_for_user(account) / std::string(id);
  // Three views must agree: the configured root, the folder the store resolves for the active
  // scope, and the canonical path on disk. Comparing only the first two would miss a link inside
  // the path.
  if (!core::same_components(storage::configured_sessions_root(), root / "sessions")) return false;
  auto scoped = storage::scoped_storage_root(store);
  return scoped && core::same_components(*scoped / std::string(id), expected) && core::canonical_as_given(expected);
}

core::Result<SavedMeeting> read_saved_meeting(const fs::path& root, std::int64_t account, std::string_view session_id,
                                              const SavedMeetingRule& rule) {
  auto store = storage::resolve_sessions_root();
  if (!meeting_folder_private(root, store, account, session_id)) return check_failure(rule.not_private);
  auto metadata = storage::load_session_metadata(store, session_id);
  if (!metadata) return check_failure(rule.metadata_missing);
  // A meeting in any other state is refused before its transcript is looked at.
  if (metadata->state != storage::SessionState::Ready && metadata->state != storage::SessionState::Completed)
    return check_failure(rule.not_completed);
  auto stored = speaker_evidence::load_speaker_state(store, session_id);
  if (!stored) return check_failure(rule.transcript_missing);
  std::string joined;
  // Joining the lines lets a rule find a phrase that runs across two of them: "Good" and "Morning"
  // become "good morning". Since the text is lowered before the test, the rule must compare with
  // lower-case words.
  for (const auto text : transcript_line_texts(stored->lines)) {
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  if (!rule.transcript_holds(core::to_lower_unicode(joined))) return check_failure(rule.transcript_mismatch);
  auto summary = storage::read_session_summary(store, session_id);
  // A failed read and an absent summary share one code; the second dereference below depends on
  // both tests.
  if (!summary || !*summary) return check_failure(rule.summary_missing);
  if (!rule.summary_holds(**summary)) return check_failure(rule.summary_mismatch);
  auto wavs = QV_TRY(recording::verify_recording_wavs(store, session_id));
  // The parts are moved out only here, after the last check that could fail.
  return SavedMeeting{.store = std::move(store),
                      .lines = std::move(stored->lines),
                      .summary = std::move(**summary),
                      .wav = std::move(wavs.digest)};
}

core::Result<SavedMeetingDigests> saved_meeting_digests(const SavedMeeting& meeting,
                                                        const std::vector<visual::VisualReference>& references,
                                                        const SavedMeetingRule& rule) {
  // The digest covers the serialized text, so a change in the serialization changes it even when
  // the lines are the same.
  auto transcript_json = storage::serialize_transcript_line(meeting.lines);
  if (!transcript_json) return check_failure(rule.transcript_invalid);
  auto references_json = visual::serialize_visual_reference(references);
  if (!references_json) return check_failure(rule.references_invalid);
  return SavedMeetingDigests{.transcript = core::sha256_hex(*transcript_json),
                             .references = core::sha256_hex(*references_json)};
}

}  // namespace quorvil::selfcheck
