#include "selfcheck/whole_monitor/meeting_proof.h"

#include <vector>

#include "core/base64.h"
#include "core/screenshot_images.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_meeting_folder.h"
#include "selfcheck/whole_monitor/meeting_evidence.h"
#include "selfcheck/whole_monitor/saved_raster.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "visual/visual_evidence.h"
#include "visual_commands/visual_context_commands.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using sealed_case::Proof;
using visual::VisualReference;

bool account_is(std::int64_t account) { return storage::active_account_scope() == account; }

bool usable_session_id(std::string_view id) {
  return !id.empty() && id.size() <= kProofSessionIdLimit && storage::is_plain_path_component(id);
}

// The raster digest of one stored screenshot, which must also be its file's name.
core::Result<std::string> screenshot_digest(std::string_view session_id, const VisualReference& reference,
                                            std::uint32_t width, std::uint32_t height,
                                            const std::set<std::string>& approved_rasters) {
  auto url = visual_commands::read_visual_image(std::string(session_id), reference.image_file);
  if (!url) return check_failure("whole_monitor_image_missing");
  const std::string_view text(*url);
  if (!text.starts_with(core::kPngDataUrlPrefix) || text.size() - core::kPngDataUrlPrefix.size() > kProofImageBase64Limit)
    return check_failure("whole_monitor_image_invalid");
  auto png = core::base64_decode(text.substr(core::kPngDataUrlPrefix.size()));
  if (!png || png->empty() || png->size() > kSavedRasterFileLimit) return check_failure("whole_monitor_image_invalid");
  auto digest = QV_TRY(verify_saved_raster(*png, width, height, approved_rasters));
  if (digest + ".png" != reference.image_file) return check_failure("whole_monitor_image_name_invalid");
  return digest;
}

core::Result<std::vector<VisualReference>> proof_references(std::string_view session_id) {
  auto references = visual::load_visual_replay_evidence(session_id);
  if (!references) return check_failure("whole_monitor_references_missing");
  if (references->size() < kProofReferencesMin || references->size() > kProofReferencesMax ||
      !has_manual_reference(*references) || !has_incognito_cue_reference(*references)) {
    return check_failure("whole_monitor_reference_roles_missing");
  }
  return references;
}

bool cues_heard(std::string_view lowered) { return !missing_cue_word(lowered); }

bool summary_of_plan(std::string_view summary) {
  return core::to_lower_unicode(summary).find("atlas") != std::string::npos;
}

// In SavedMeetingRule's order: the two tests, then the codes step by step.
constexpr SavedMeetingRule kSavedMeetingRule{
    cues_heard, summary_of_plan, "whole_monitor_session_not_private", "whole_monitor_metadata_missing",
    "whole_monitor_not_completed", "whole_monitor_transcript_missing", "whole_monitor_transcript_cues_missing",
    "whole_monitor_summary_missing", "whole_monitor_summary_invalid", "whole_monitor_transcript_invalid",
    "whole_monitor_references_invalid"};

}  // namespace

core::Result<Proof> verify_whole_monitor_meeting(const fs::path& root, std::int64_t account,
                                                 std::string_view session_id, std::uint32_t width,
                                                 std::uint32_t height, const std::set<std::string>& approved_rasters,
                                                 const std::optional<Proof>& expected_proof) {
  if (!account_is(account) || !usable_session_id(session_id)) return check_failure("whole_monitor_account_changed");
  auto meeting = QV_TRY(read_saved_meeting(root, account, session_id, kSavedMeetingRule));
  const auto references = QV_TRY(proof_references(session_id));
  // Without an expected proof, the screenshots this case saw committed choose.
  const auto saved_images =
      expected_proof ? std::set<std::string>{} : sealed_case::saved_image_set_copy().value_or(std::set<std::string>{});
  const auto representative = find_representative_reference(references, expected_proof, saved_images);
  if (!representative) return check_failure("whole_monitor_reference_roles_missing");
  std::optional<std::string> image;
  for (const auto& reference : references) {
    auto digest = QV_TRY(screenshot_digest(session_id, reference, width, height, approved_rasters));
    if (!image && reference == *representative) image = std::move(digest);
  }
  if (!account_is(account)) return check_failure("whole_monitor_account_changed");
  auto digests = QV_TRY(saved_meeting_digests(meeting, references, kSavedMeetingRule));
  if (!image) return check_failure("whole_monitor_image_missing");
  return Proof{.session = std::string(session_id),
               .width = width,
               .height = height,
               .transcript = std::move(digests.transcript),
               .summary = core::sha256_hex(meeting.summary),
               .wav = std::move(meeting.wav),
               .references = std::move(digests.references),
               .image = std::move(*image),
               .image_transcript_id = representative->transcript_id,
               .image_file = representative->image_file};
}

bool same_proof(const sealed_case::Proof& a, const sealed_case::Proof& b) { return a == b; }

}  // namespace quorvil::selfcheck
