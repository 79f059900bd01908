/*
 * Runs the screen-context check from start to finish, either as a live run or as a readback of
 * what an earlier run left. The live run passes one LiveRun along: it shows the fixture window,
 * captures it with the display controls, encodes the screenshot, has the decision made on it,
 * stores the reference and compares what is read back. Each stage fills in part of the shared
 * report and the first failure ends the run with its code. The checkpoint is written last, after
 * the report has passed and the account has been confirmed again.
 */
#include "selfcheck/visual_check/visual_context_check.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/visual_check/fixture_dispatch.h"
#include "selfcheck/visual_check/visual_check_decision.h"
#include "selfcheck/visual_check/visual_check_meeting.h"
#include "selfcheck/visual_check/visual_readback.h"
#include "selfcheck/visual_check/visual_records.h"
#include "selfcheck/visual_check/visual_storage.h"
#include "visual/capture_sources.h"
#include "visual/decision_evaluation.h"
#include "visual/visual_evidence.h"
#include "visual_commands/decision_client.h"
#include "visual_commands/screenshot_source.h"
#include "visual_commands/visual_gate.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

using VisualOutcome = core::Result<VisualCheckReport>;

core::Status phase(const fs::path& root, std::string_view name) { return record_capture_phase(root, name); }

// The single display, once screen capture may run.
core::Result<visual::CaptureMonitor> single_display(const visual::CaptureContext& context) {
  // Permission is settled before the displays are listed, so a refusal is reported as such and not
  // as a failed listing. The list must then hold exactly one display: none or two give the same
  // code.
  if (!context.screen || !visual::ensure_screen_capture_permission(context)) {
    return check_failure("visual_permission_required");
  }
  auto displays = visual::list_capture_monitors(context);
  if (!displays) return check_failure("visual_monitor_list_failed");
  if (displays->size() != 1) return check_failure("visual_single_monitor_required");
  return displays->front();
}

// What the stages of one live run share. The account is the one the first storage check answered,
// and later steps compare against it; the report is filled in place and copied out at the end.
struct LiveRun {
  host::AppHandle app;
  fs::path root;
  std::int64_t account = 0;
  VisualCheckLimits limits;
  VisualCheckReport report;
};

// Repeats the whole storage check instead of comparing only the account, so a root that no longer
// qualifies is reported with the storage check's own code.
core::Status same_account(const fs::path& root, std::int64_t account) {
  auto again = verify_visual_check_storage(root);
  if (!again) return std::unexpected(again.error());
  if (*again != account) return check_failure("visual_account_changed");
  return core::ok();
}

// Steps 9 to 12: the captures and the screenshot's PNG.
core::Task<core::Result<EncodedFixture>> capture_all(LiveRun& run, const CaptureControls& controls,
                                                     const FixtureWindow& fixture,
                                                     const visual::CaptureMonitor& display) {
  // The fixture frame is captured first and kept through both display controls; it is moved into
  // the encoder only once they have succeeded, so no PNG is made for a run whose controls failed.
  auto frame = co_await capture_fixture(controls, fixture, run.report);
  if (!frame) co_return std::unexpected(frame.error());
  QV_CO_TRY(phase(run.root, "visual_ram_only_display_controls"));
  auto shown = co_await run_positive_control(controls, fixture, display, run.report);
  if (!shown) co_return std::unexpected(shown.error());
  auto excluded = co_await run_exclusion_control(controls, display, run.report);
  if (!excluded) co_return std::unexpected(excluded.error());
  auto encoded = co_await encode_fixture_screenshot(controls, std::move(*frame), run.report);
  co_return encoded;
}

// Steps 21 to 30: the decision on the fixture frame and its reference saved.
core::Task<core::Result<std::vector<visual::VisualReference>>> decide_and_save(LiveRun& run, CheckMeeting& meeting,
                                                                               std::uint64_t at_ms) {
  // The gate is evaluated one millisecond after the capture: a frame taken at 5000 is judged at
  // 5001, so it lies strictly in the past.
  auto request = visual_commands::evaluate_visual_gate(meeting.session, at_ms + 1);
  if (!request) co_return check_failure("visual_decision_not_prepared");
  // The cut at 1000 bytes leaves the 162-byte spoken context whole; substr stops at the end of a
  // shorter text.
  request->preceding_dialogue = std::string(kVisualSpokenContext.substr(0, 1000));
  QV_CO_TRY(phase(run.root, "visual_owned_fixture_ai_decision"));
  auto client = visual_check_decision_client(run.app, visual_check_options());
  if (!client) co_return std::unexpected(client.error());
  // Counted only once a client exists and just before the question is put, so a missing token or
  // server address never counts as a request.
  run.report.model_requests = 1;
  // The inputs are built from the request without consuming it, since the selection rule, the
  // deferred encodings and the commit below still need it.
  auto inputs = visual_commands::decision_inputs(*request, meeting.visual_dir);
  auto answer = co_await ask_visual_decision(std::move(inputs), std::move(*client), run.limits.decision);
  if (!answer) co_return std::unexpected(answer.error());
  run.report.ai_request_completed = true;
  run.report.ai_accepted = decision_selects_fixture(*answer, *request);
  if (!run.report.ai_accepted) co_return check_failure("visual_fixture_not_selected");
  // Encoding waits until the answer has been accepted, and has to finish before the request is
  // moved into the commit.
  if (!visual::finish_deferred_encodings(*request, kVisualImageLimit, answer->visual_reference)) {
    co_return check_failure("visual_approved_encode_failed");
  }
  auto saved = co_await save_visual_check_reference(meeting, run.account, std::move(*request), std::move(*answer));
  if (!saved) co_return std::unexpected(saved.error());
  run.report.references_saved = saved->size();
  // Exactly one reference may come out of the commit. The caller relies on this when it takes the
  // front element without testing for an empty list.
  if (saved->size() != 1) co_return check_failure("visual_reference_missing");
  co_return saved;
}

// Steps 13 to 36, once the screenshot is encoded.
core::Task<core::Status> store_and_prove(LiveRun& run, const EncodedFixture& encoded) {
  // The captures and controls take time, so the account is confirmed again before the first write
  // to its storage.
  QV_CO_TRY(same_account(run.root, run.account));
  auto meeting = co_await create_visual_check_meeting(run.root, run.account);
  if (!meeting) co_return std::unexpected(meeting.error());
  auto stored = co_await persist_visual_check_options(*meeting, run.account);
  if (!stored) co_return stored;
  auto at_ms = offer_fixture_frame(*meeting, encoded);
  if (!at_ms) co_return std::unexpected(at_ms.error());
  auto saved = co_await decide_and_save(run, *meeting, *at_ms);
  if (!saved) co_return std::unexpected(saved.error());
  auto image = read_visual_check_image(meeting->id, saved->front().image_file);
  if (!image) co_return std::unexpected(image.error());
  // A mismatch does not return here. It is recorded in the report, and the contract below judges
  // it together with the other results.
  run.report.reader_matches_fixture = *image == encoded.png;
  // The session is stopped before the reload, which goes by the meeting's id and not through the
  // session; the result is compared with the references the commit returned.
  visual::stop_visual_session(meeting->session);
  auto reloaded = visual::load_visual_replay_evidence(meeting->id);
  if (!reloaded) co_return check_failure("visual_reference_reload_failed");
  run.report.reference_reload_matches = *reloaded == *saved;
  run.report.phase = "complete";
  // The order matters: the contract is judged with phase and verdict assumed, its result becomes
  // the report's verdict, and the next line then judges the report exactly as it will be stored.
  run.report.passed = visual_report_contract_holds(run.report, false);
  if (!visual_report_passes(run.report, false)) co_return check_failure("visual_acceptance_contract_failed");
  QV_CO_TRY(same_account(run.root, run.account));
  // The PNG is passed as a view, so the encoded fixture has to outlive this wait; it does, as the
  // calling coroutine holds it. The report is copied and stays available for the final answer.
  auto written = co_await write_visual_checkpoint(run.account, run.root, meeting->id, encoded.png, std::move(*saved),
                                                  run.report);
  co_return written;
}

// The run is taken by value, so the references handed to the stages point into this coroutine's
// frame and stay valid across each suspension.
core::Task<VisualOutcome> live_run(LiveRun run) {
  QV_CO_TRY(phase(run.root, "visual_permission_preflight"));
  const CaptureControls controls{visual_commands::capture_context(run.app), run.limits.frame_observer};
  auto display = single_display(controls.context);
  if (!display) co_return std::unexpected(display.error());
  auto fixture = co_await show_fixture_window(run.app, kVisualFixtureWindow, run.limits.fixture_build);
  if (!fixture) co_return std::unexpected(fixture.error());
  // The fixture's window goes when this run ends, whatever the outcome.
  QV_CO_TRY(phase(run.root, "visual_owned_fixture_readiness"));
  auto encoded = co_await capture_all(run, controls, *fixture, *display);
  if (!encoded) co_return std::unexpected(encoded.error());
  auto proved = co_await store_and_prove(run, *encoded);
  if (!proved) co_return std::unexpected(proved.error());
  co_return run.report;
}

}  // namespace

core::Task<VisualOutcome> run_visual_context_check(host::AppHandle app, fs::path root, bool readback,
                                             VisualCheckLimits limits) {
  // This first answer fixes the account for the whole check, and both branches compare later
  // answers with it.
  auto account = verify_visual_check_storage(root);
  if (!account) co_return std::unexpected(account.error());
  if (readback) co_return run_visual_readback(root, *account);
  // Named first: GCC 12 copies a braced aggregate inside a co_await expression bytewise.
  LiveRun run{app, std::move(root), *account, std::move(limits), {}};
  auto outcome = co_await live_run(std::move(run));
  co_return outcome;
}

}  // namespace quorvil::selfcheck
