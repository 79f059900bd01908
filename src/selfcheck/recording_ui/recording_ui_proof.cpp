/*
 * Reads a saved meeting back and condenses it into digests, or fails with the code of the first
 * test that does not hold. The account and session id are checked first, then the meeting is read
 * under kSavedMeetingRule, which hands the word and summary tests defined here to the shared
 * reader, and then come the screenshot references and their images. The functions keep no state
 * between calls, so a later proof of the same meeting can be compared with an earlier one, as the
 * steps do after the reload.
 */
#include "selfcheck/recording_ui/recording_ui_proof.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/screenshot_images.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_meeting_folder.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "selfcheck/fixture_marker_detection.h"
#include "visual/visual_evidence.h"
#include "visual/visual_references.h"
#include "visual_commands/visual_context_commands.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using sealed_case::RecordingUiProof;
using visual::VisualReference;

// The before stimulus speaks the first two words and the after stimulus the last two, so a
// transcript holding all four covers both sides of the pause. They are in lower case because the
// searched text is lower-cased.
constexpr std::array<std::string_view, 4> kSpokenWords = {"cobalt", "meadow", "crimson", "valley"};
constexpr std::array<std::string_view, 4> kPausedWords = {"tangerine", "octopus", "copper", "orchard"};

// The scope must be above zero before the cast, since a negative one would turn into a huge
// unsigned number; account 0 therefore matches nothing.
bool account_is(std::uint64_t account) {
  const auto scope = storage::active_account_scope();
  return scope && *scope > 0 && static_cast<std::uint64_t>(*scope) == account;
}

bool usable_session_id(std::string_view id) {
  return !id.empty() && id.size() <= kRecordingUiSessionIdLimit && storage::is_plain_path_component(id);
}

// Bytes are taken as unsigned char so that UTF-8 bytes above 127 do not compare as negative; empty
// text counts as blank.
bool blank(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

core::Result<std::vector<VisualReference>> proof_references(std::string_view session_id) {
  auto references = visual::load_visual_replay_evidence(session_id);
  if (!references) return check_failure("recording_ui_references_missing");
  // Both bounds are allowed: 2 and 100 pass, 1 and 101 fail. The lower one also makes front()
  // valid in screenshots_digest.
  if (references->size() < kRecordingUiReferencesMin || references->size() > kRecordingUiReferencesMax)
    return check_failure("recording_ui_manual_and_ai_references_missing");
  return std::move(*references);
}

// The digest of the first screenshot's PNG, which must show the fixture marker.
core::Result<std::string> fixture_image_digest(std::string_view url) {
  if (!url.starts_with(core::kPngDataUrlPrefix)) return check_failure("recording_ui_image_format");
  const auto payload = url.substr(core::kPngDataUrlPrefix.size());
  // Bounds the decoding beforehand. 6,291,456 characters can still decode to 4,718,592 bytes,
  // above the 4,194,304 allowed, hence the second size test after decoding.
  if (payload.size() > kRecordingUiImageBase64Limit) return check_failure("recording_ui_image_bound");
  auto png = core::base64_decode(payload);
  if (!png) return check_failure("recording_ui_image_invalid");
  if (png->empty() || png->size() > kRecordingUiImageLimit || !png_contains_fixture_marker(*png))
    return check_failure("recording_ui_image_not_fixture");
  return core::sha256_hex(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

// Every screenshot is the first one's image, byte for byte; answers the first's digest.
core::Result<std::string> screenshots_digest(std::string_view session_id,
                                             const std::vector<VisualReference>& references) {
  auto first = visual_commands::read_visual_image(std::string(session_id), references.front().image_file);
  if (!first) return check_failure("recording_ui_image_missing");
  auto digest = QV_TRY(fixture_image_digest(*first));
  for (const auto& reference : references) {
    auto url = visual_commands::read_visual_image(std::string(session_id), reference.image_file);
    if (!url) return check_failure("recording_ui_image_missing");
    // Equal data URLs decode to equal bytes, so only the first image has to be decoded and
    // searched for the marker.
    if (*url != *first) return check_failure("recording_ui_unexpected_retained_image");
  }
  return digest;
}

bool summary_of_plan(std::string_view summary) {
  return !blank(summary) && core::to_lower_unicode(summary).find("atlas") != std::string::npos;
}

}  // namespace

bool speech_boundary_holds(std::string_view lowered) {
  const auto has = [lowered](std::string_view word) { return lowered.find(word) != std::string_view::npos; };
  // "cobalt meadow crimson valley" passes; without "valley", or with "copper" added, it fails.
  return std::ranges::all_of(kSpokenWords, has) && std::ranges::none_of(kPausedWords, has);
}

namespace {

// In SavedMeetingRule's order: the two tests, then the codes step by step.
constexpr SavedMeetingRule kSavedMeetingRule{
    speech_boundary_holds, summary_of_plan, "recording_ui_session_not_private", "recording_ui_metadata_missing",
    "recording_ui_not_completed", "recording_ui_transcript_missing", "recording_ui_speech_boundary_mismatch",
    "recording_ui_summary_missing", "recording_ui_summary_mismatch", "recording_ui_transcript_invalid",
    "recording_ui_reference_invalid"};

}  // namespace

core::Result<RecordingUiProof> verify_recording_ui_session(const fs::path& root, std::uint64_t account,
                                                           std::string_view session_id) {
  if (!account_is(account) || !usable_session_id(session_id))
    return check_failure("recording_ui_account_or_session_changed");
  auto meeting = QV_TRY(read_saved_meeting(root, static_cast<std::int64_t>(account), session_id, kSavedMeetingRule));
  const auto references = QV_TRY(proof_references(session_id));
  auto image = QV_TRY(screenshots_digest(session_id, references));
  // The account is checked again after the store reads, because a switch in between could
  // otherwise go unnoticed in the proof.
  if (!account_is(account)) return check_failure("recording_ui_account_changed");
  auto digests = QV_TRY(saved_meeting_digests(meeting, references, kSavedMeetingRule));
  return RecordingUiProof{.session = std::string(session_id),
                          .transcript = std::move(digests.transcript),
                          .summary = core::sha256_hex(meeting.summary),
                          .wav = std::move(meeting.wav),
                          .references = std::move(digests.references),
                          .image = std::move(image)};
}

}  // namespace quorvil::selfcheck
