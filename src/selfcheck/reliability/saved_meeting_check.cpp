/*
 * Checks a saved meeting against the artifact taken from its recording, first from the files in
 * the store and then through the session load command. The transcript lines and the summary are
 * read once and reused for the content, cue, digest and keyword tests, and the serialized lines
 * are kept to compare with the reloaded transcript. The first failing test ends the check with its
 * code, so the order of the tests decides which code is reported.
 */
#include "selfcheck/reliability/saved_meeting_check.h"

#include <limits>

#include "core/sha256.h"
#include "core/text.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/mounted_recording_check.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/reliability/recovery_artifacts.h"
#include "sessions/session_manager.h"
#include "sessions/session_open_command.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"

namespace quorvil::selfcheck {
namespace {

// One past the largest mask of ten cue bits, so 1 through 1023 are valid.
constexpr std::uint16_t kCueMaskEnd = 1024;

// Needs a sample count whose double fits in 64 bits; verify_saved_meeting tests that first. The
// saved audio may run longer than the captured part, but its first bytes must hash to the captured
// digest.
bool saved_audio_matches(const recording::RecordingWavs& wavs, const RecordingArtifact& artifact) {
  // The digest of an empty prefix would match any recording and prove nothing.
  if (artifact.captured_samples == 0) return false;
  const std::uint64_t bytes = artifact.captured_samples * 2;
  return bytes <= wavs.pcm.size() &&
         core::sha256_hex(std::string_view(wavs.pcm).substr(0, bytes)) == artifact.captured_prefix &&
         wavs.digest == artifact.wav;
}

}  // namespace

core::Task<core::Result<std::uint64_t>> verify_saved_meeting(host::AppHandle app, std::filesystem::path root,
                                                             const storage::StorageRoot& store,
                                                             RecordingArtifact artifact, std::int64_t account) {
  if (!recording::is_check_session_isolated(root, store, artifact.session, account))
    co_return check_failure("reliability_session_not_isolated");
  auto stored = speaker_evidence::load_speaker_state(store, artifact.session);
  if (!stored) co_return check_failure("reliability_transcript_missing");
  const auto lines = std::move(stored->lines);
  auto summary_read = storage::read_session_summary(store, artifact.session);
  // A failed read and a summary that was never saved give the same code.
  if (!summary_read || !*summary_read) co_return check_failure("reliability_summary_missing");
  const std::string summary = std::move(**summary_read);
  if (lines.empty() || core::trim(summary).empty()) co_return check_failure("reliability_saved_content_empty");
  // The range is tested first, so an empty mask, which asks for no cue at all, cannot pass as all
  // cues present.
  if (artifact.cue_mask == 0 || artifact.cue_mask >= kCueMaskEnd ||
      !reliability_cues_present(artifact.cue_mask, recording::joined_line_texts(lines))) {
    co_return check_failure("reliability_saved_transcript_cues_missing");
  }
  auto loaded = recording::verify_recording_wavs(store, artifact.session);
  const auto wavs = QV_CO_TRY(std::move(loaded));
  // Keeps the doubling in saved_audio_matches from wrapping: twice the largest signed value is
  // still just below 2^64.
  if (artifact.captured_samples > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    co_return check_failure("reliability_artifact_invalid");
  if (!saved_audio_matches(wavs, artifact)) co_return check_failure("reliability_artifact_changed");
  // The digest is taken over the lines as serialized again here, not over the file's raw bytes, so
  // the artifact's transcript digest has to come from the same form.
  auto written = storage::serialize_transcript_line(lines);
  if (!written) co_return check_failure("reliability_transcript_invalid");
  // The summary is hashed untrimmed; trimming served only the test for emptiness.
  if (core::sha256_hex(*written) != artifact.transcript || core::sha256_hex(summary) != artifact.summary)
    co_return check_failure("reliability_artifact_changed");
  // Applies only to a recording that was interrupted: the audio from before the break must still
  // open the saved file.
  if (artifact.interrupted_prefix && !pcm_prefix_matches(wavs.pcm, *artifact.interrupted_prefix))
    co_return check_failure("reliability_interrupted_prefix_lost");

  auto& manager = *app.states->state<sessions::SessionManagerState>().manager;
  auto reply = co_await sessions::load_session_view(app, manager, artifact.session, std::nullopt, std::nullopt);
  if (!reply.success || !reply.data || !reply.data->is_object()) co_return check_failure("reliability_reload_failed");
  const auto reloaded = recording::read_reloaded_meeting(*reply.data);
  // Compared with the text serialized above, which ties the reloaded view to the lines whose
  // digest was just confirmed.
  if (reloaded.transcript != *written || !reloaded.no_context_files || !reloaded.completed)
    co_return check_failure("reliability_persistence_mismatch");
  const std::uint64_t facts = count_reliability_summary_keywords(summary);
  if (facts == 0) co_return check_failure("reliability_summary_facts_missing");
  co_return facts;
}

}  // namespace quorvil::selfcheck
