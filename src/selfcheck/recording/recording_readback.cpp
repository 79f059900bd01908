/*
 * Reads a recorded meeting back twice, from storage and through the session view, and notes in the
 * report whether the two agree. Stored lines come first, then the summary, the WAV files and the
 * reloaded view; a missing piece ends the run with a code, and what the report gained until then
 * stays. Both transcripts pass through one serializer, so they can be compared as text. The
 * isolation checks stand apart and tell whether a meeting's folder lies where the check's own root
 * puts it.
 */
#include <algorithm>

#include "core/sha256.h"
#include "core/text.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/mounted_recording_check.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/recording/speech_match.h"
#include "sessions/session_manager.h"
#include "sessions/session_open_command.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

// With no dot or slash admitted, an id such as "../x" is refused before a path is built from it.
bool plain_meeting_id(std::string_view id) {
  return !id.empty() && id.size() <= 200 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

// The joining space is added once some text exists: leading empty lines leave nothing, but an
// empty line between "a" and "b" leaves two spaces.
std::string joined_line_texts(const std::vector<storage::TranscriptLine>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += ' ';
    text += line.text;
  }
  return text;
}

ReloadedMeeting read_reloaded_meeting(const core::Json& data) {
  ReloadedMeeting reloaded;
  if (data.contains("transcript")) {
    auto lines = storage::transcript_lines_from_json(data["transcript"]);
    if (lines) {
      auto written = storage::serialize_transcript_line(*lines);
      if (written) reloaded.transcript = std::move(*written);
    }
  }
  // A missing list becomes null, which is not an array, so it does not count as an empty list.
  const auto files = data.value("contextFiles", core::Json());
  reloaded.no_context_files = files.is_array() && files.empty();
  const auto state = data.value("state", std::string());
  reloaded.completed = state == "ready" || state == "completed";
  return reloaded;
}

// Compares resolved paths one level at a time: for root /r the account folder must be a direct
// child of /r/sessions, and the meeting folder a direct child of that. A meeting folder that is a
// link to /x/m resolves to parent /x and fails; one not yet created can still be resolved.
bool is_check_session_isolated(const fs::path& root, const storage::StorageRoot& store, std::string_view meeting_id) {
  if (!plain_meeting_id(meeting_id)) return false;
  auto account = storage::scoped_storage_root(store);
  if (!account) return false;
  std::error_code error;
  const auto sessions = fs::weakly_canonical(root / "sessions", error);
  if (error) return false;
  const auto account_dir = fs::weakly_canonical(*account, error);
  if (error || account_dir.parent_path() != sessions) return false;
  const auto folder = fs::weakly_canonical(storage::session_dir_path(store, meeting_id), error);
  return !error && folder.parent_path() == account_dir;
}

bool is_check_session_isolated(const fs::path& root, const storage::StorageRoot& store, std::string_view meeting_id,
                               std::int64_t account) {
  return storage::active_account_scope() == account && is_check_session_isolated(root, store, meeting_id);
}

core::Task<core::Result<RecordingDigests>> read_back_recorded_session(std::string meeting_id, host::AppHandle app,
                                                                      Report& report) {
  auto manager = app.states->state<sessions::SessionManagerState>().manager;
  const auto& store = manager->store();
  auto stored = speaker_evidence::load_speaker_state(store, meeting_id);
  if (!stored) co_return check_failure("recording_transcript_missing");
  const auto& lines = stored->lines;
  auto summary = storage::read_session_summary(store, meeting_id);
  if (!summary || !*summary) co_return check_failure("recording_summary_missing");
  const std::string transcript_text = joined_line_texts(lines);
  report.system_transcript_keywords = count_fixture_keywords(transcript_text, kSyntheticKeywords);
  report.human_transcript_keywords = count_fixture_keywords(transcript_text, kHumanKeywords);
  // An empty summary gets this far and shows as not saved; a failed read or an absent summary has
  // already ended the run.
  report.summary_saved = !core::trim(**summary).empty();
  report.summary_keywords =
      count_fixture_keywords(**summary, kSyntheticKeywords) + count_fixture_keywords(**summary, kHumanKeywords);
  auto wavs = verify_recording_wavs(store, meeting_id);
  if (!wavs) co_return std::unexpected(wavs.error());
  report.wav_files = wavs->count;

  auto reply = co_await sessions::load_session_view(app, *manager, meeting_id, std::nullopt, std::nullopt);
  report.session_reloaded = reply.success;
  // A reply marked unsuccessful does not end the run if it carries an object; session_reloaded
  // keeps the fact for the verdict.
  if (!reply.data || !reply.data->is_object()) co_return check_failure("recording_reload_failed");
  const auto reloaded = read_reloaded_meeting(*reply.data);
  auto stored_json = storage::serialize_transcript_line(lines);
  report.persistence_matches = stored_json && reloaded.transcript == *stored_json && reloaded.no_context_files;
  report.completed_state = reloaded.completed;
  if (!stored_json) co_return check_failure("recording_transcript_invalid");
  co_return RecordingDigests{core::sha256_hex(*stored_json), core::sha256_hex(**summary), wavs->digest};
}

}  // namespace quorvil::selfcheck::recording
