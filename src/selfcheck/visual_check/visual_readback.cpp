/*
 * Proves in a second process that the first run's screenshot and reference can still be read. The
 * checkpoint is read and judged first, because its meeting id and file name decide what is loaded
 * next. A new report is then built from the stored data alone, judged by the readback form of the
 * contract, and returned only if the storage check still answers the same account.
 */
#include "selfcheck/visual_check/visual_readback.h"


#include <string_view>

#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/checkpoint_freshness.h"
#include "selfcheck/visual_check/visual_storage.h"
#include "selfcheck/fixture_marker_detection.h"
#include "visual/visual_evidence.h"

namespace quorvil::selfcheck {

core::Status check_fresh_visual_checkpoint(const VisualCheckpoint& c, std::int64_t account) {
  // The id and digest are tested for their form before anything is looked up with them, and the
  // file name must be that same digest with ".png" added.
  const bool fresh = is_fresh_checkpoint(c, account, visual_report_passes(c.report, false)) &&
                     is_visual_meeting_id(c.session_id) &&
                     core::is_lower_sha256_hex(c.image_sha256) && c.reference.image_file == c.image_sha256 + ".png";
  if (!fresh) return check_failure("visual_fresh_checkpoint_required");
  return core::ok();
}

core::Result<VisualCheckReport> run_visual_readback(const std::filesystem::path& root, std::int64_t account) {
  auto checkpoint = read_visual_checkpoint(root);
  if (!checkpoint) return std::unexpected(checkpoint.error());
  QV_TRY(check_fresh_visual_checkpoint(*checkpoint, account));
  auto image = read_visual_check_image(checkpoint->session_id, checkpoint->reference.image_file);
  if (!image) return std::unexpected(image.error());
  auto reloaded = visual::load_visual_replay_evidence(checkpoint->session_id);
  if (!reloaded) return check_failure("visual_reference_reload_failed");
  const std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
  VisualCheckReport report;
  // The first run's pixels are not at hand in this process, so the stored image is compared
  // through its digest.
  report.reader_matches_fixture = core::sha256_hex(bytes) == checkpoint->image_sha256;
  // The size is tested first, so an empty list gives false and front() is never called on it.
  report.reference_reload_matches =
      reloaded->size() == 1 && reloaded->front() == visual_reference_of(checkpoint->reference);
  auto frame = decode_fixture_png(*image);
  if (!frame) return std::unexpected(frame.error());
  report.fixture_marker_present = find_fixture_marker(*frame);
  report.phase = "complete";
  report.references_saved = reloaded->size();
  report.fixture_bytes = image->size();
  report.fresh_process_readback = true;
  report.passed = visual_report_contract_holds(report, true);
  if (!visual_report_passes(report, true)) return check_failure("visual_readback_contract_failed");
  // Checked again after all the reading, so an account switch in the meantime turns a passing
  // report into an error.
  auto again = verify_visual_check_storage(root);
  if (!again) return std::unexpected(again.error());
  if (*again != account) return check_failure("visual_account_changed");
  return report;
}

}  // namespace quorvil::selfcheck
