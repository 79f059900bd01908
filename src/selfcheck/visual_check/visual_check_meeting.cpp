/*
 * Creates the check's meeting and feeds it through the screen-context session: options first, then
 * the fixture frame with its signature and dialogue, and finally the accepted answer as a saved
 * reference. The functions share one CheckMeeting, whose session carries the state from step to
 * step. Those that take an account wait for the account-switch guard first and compare the account
 * only once they hold it, because it may have changed during the wait.
 */
#include "selfcheck/visual_check/visual_check_meeting.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "selfcheck/check_code.h"
#include "sessions/session_creation.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"
#include "visual/captured_frame.h"
#include "visual/decision_commit.h"
#include "visual/decision_evaluation.h"
#include "visual/speech_queue.h"
#include "visual/visual_options.h"
#include "visual/visual_store.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

// False as well when no account is active, so signing out counts as a change of account.
bool still_signed_in(std::int64_t account) {
  const auto active = storage::active_account_scope();
  return active && *active == account;
}

// The clock's signed value is raised to at least 1 before the cast; a reading of -5 gives 1
// instead of wrapping round to a huge unsigned number.
std::uint64_t now_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(visual::wall_clock_ms(), 1)); }

}  // namespace

commands::DecisionOptions visual_check_options() {
  commands::DecisionOptions options;
  options.max_screenshot_mib = 4;
  options.dedup_center_width_percent = 76;
  options.dedup_center_height_percent = 80;
  options.dedup_center_tolerance_percent = 0.5;
  options.dedup_margin_tolerance_percent = 15;
  options.provider = commands::DecisionProvider::Openai;
  options.lookback_seconds = 0;
  options.visual_detection_enabled = true;
  options.compact_history_enabled = false;
  options.review_group_size = 5;
  options.review_concurrency = 2;
  options.visual_interval_seconds = 4;
  options.preview_long_edge = 800;
  options.capture_context_seconds = 45;
  return options;
}

// The guard is a local of the coroutine, so it is held until the meeting is returned or a step has
// failed.
core::Task<core::Result<CheckMeeting>> create_visual_check_meeting(fs::path root, std::int64_t account) {
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  if (!still_signed_in(account)) co_return check_failure("visual_account_scoped_write_failed");
  // The account's own folder of the root's "sessions", as the account signed in now has it.
  auto scoped = storage::account_storage_root(storage::StorageRoot::active_account(root / "sessions"));
  // The resolved folder names its own user, which must also be the expected account before
  // anything is created in it.
  if (!scoped || scoped->user_id() != account) co_return check_failure("visual_account_scoped_write_failed");
  auto created = sessions::create_session_storage(*scoped, kVisualMeetingName, false, storage::SessionState::Completed);
  if (!created) co_return check_failure("visual_account_scoped_write_failed");
  auto dir = visual::visual_context_dir_for_session(created->id);
  if (!dir) co_return check_failure("visual_account_scoped_write_failed");
  co_return CheckMeeting{created->id, *dir, visual::new_visual_capture_session(*dir)};
}

core::Task<core::Status> persist_visual_check_options(CheckMeeting& meeting, std::int64_t account) {
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  if (!still_signed_in(account)) co_return check_failure("visual_account_scoped_write_failed");
  visual::persist_visual_options(meeting.session, visual_check_options());
  co_return core::ok();
}

// The frame goes in first, so a refused frame returns before the signature or the dialogue is
// touched. The returned time is the one the frame was pushed with, and the caller bases its gate
// evaluation on it.
core::Result<std::uint64_t> offer_fixture_frame(CheckMeeting& meeting, const EncodedFixture& encoded) {
  const std::uint64_t at = now_ms();
  // The pixels are copied into a shared constant buffer; the caller's PNG stays intact for the
  // later byte comparison and the checkpoint's digest.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(encoded.png);
  if (!visual::push_captured_frame(meeting.session, at, std::move(bytes), at)) {
    return check_failure("visual_buffer_rejected");
  }
  visual::update_capture_context(meeting.session, encoded.signature);
  visual::append_preceding_dialogue(meeting.session, kVisualSpokenContext);
  return at;
}

core::Task<core::Result<std::vector<visual::VisualReference>>> save_visual_check_reference(
    CheckMeeting& meeting, std::int64_t account, visual::PreparedDecision request, visual::DecisionAnswer answer) {
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  if (!still_signed_in(account)) co_return check_failure("visual_account_scoped_write_failed");
  visual::DecisionOutcome outcome(std::move(answer));
  // Evaluation comes before the commit because both work on the same outcome and the same request,
  // and the commit takes the request over by move.
  visual::evaluate_decision_result(meeting.session, request, outcome, now_ms());
  auto saved = visual::commit_visual_reference(meeting.session, std::move(request), outcome);
  if (!saved) co_return check_failure("visual_account_scoped_write_failed");
  co_return std::move(*saved);
}

}  // namespace quorvil::selfcheck
