/*
 * Takes frames of the sealed display until one carries the marker without being the bare scene.
 * The gate compares the live state with the seal before a frame is captured, and the frame is then
 * judged by its pixels alone. The retry loop knows the capture only as a callable. A frame that
 * fails the judgement leads to another attempt, while an error from the worker or the capture ends
 * the run at once.
 */
#include "selfcheck/whole_monitor/positive_control.h"

#include <utility>

#include "core/path_components.h"
#include "sealed_case/sealed_case_guard.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/worker_call.h"
#include "storage/account_scope.h"
#include "visual/capture_sources.h"
#include "visual/display_capture.h"
#include "selfcheck/fixture_marker_detection.h"
#include "selfcheck/whole_monitor/whole_monitor_fixture.h"

namespace quorvil::selfcheck {
namespace {

core::Status control_rejected() { return check_failure(kSealedControlRejected); }

bool control_stage_open(const ControlSeal& seal) {
  bool open = false;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    open = !state.finished && !state.failure_code && core::same_components(state.root, seal.root) &&
           sealed_case::is_isolated_ui_check_storage(state);
  });
  return open;
}

}  // namespace

core::Status admit_sealed_monitor_control(const visual::CaptureContext& context, const ControlSeal& seal) {
  if (!sealed_case::whole_monitor_check_active()) return control_rejected();
  const auto listed = visual::list_capture_monitors(context);
  if (!listed || !visual::monitor_still_listed(seal.monitor, *listed)) return control_rejected();
  const auto account = storage::active_account_scope();
  if (!account || *account != seal.account) return control_rejected();
  const auto foreign = sealed_case::read_foreign_fixture(seal.root, seal.monitor);
  if (!foreign || *foreign != seal.foreign) return control_rejected();
  if (!control_stage_open(seal)) return control_rejected();
  return check_fixture_windows_owned(context, seal.foreign, seal.monitor);
}

core::Result<visual::CapturedScreenFrame> capture_control_frame(const visual::CaptureContext& context,
                                                                const ControlSeal& seal) {
  if (auto admitted = admit_sealed_monitor_control(context, seal); !admitted) {
    // Matching on the message separates a gate refusal, renamed here to the capture code, from a
    // window code, which passes through as it is.
    if (admitted.error().message == kSealedControlRejected) return check_failure("whole_monitor_control_capture");
    return std::unexpected(admitted.error());
  }
  const auto captured_at = visual::wall_clock_ms();
  auto image = visual::capture_fixture_display(context, seal.monitor);
  if (!image) return check_failure("whole_monitor_control_capture");
  return visual::CapturedScreenFrame{
      .captured_at_ms = captured_at, .pixels = std::move(image->bgra), .width = image->width, .height = image->height};
}

bool is_fixture_scene_frame(const visual::CapturedScreenFrame& frame) {
  const std::uint64_t width = frame.width, height = frame.height;
  // Zero is ruled out before the division, and dividing avoids a product that could overflow. At
  // height 4096 the widest frame allowed is 4096, since 16777216 / 4096 = 4096.
  if (width == 0 || height == 0 || width > kMostScenePixels / height) return false;
  // The scene test walks the rows without checking the buffer's length, so the size must be exact
  // here.
  if (frame.pixels.size() != width * height * 4) return false;
  return every_pixel_shows_scene(frame);
}

bool control_frame_passes(const visual::CapturedScreenFrame& frame) {
  return find_fixture_marker(frame) && !is_fixture_scene_frame(frame);
}

core::Task<core::Status> run_positive_control(ControlCapture capture, PositiveControlLimits limits) {
  for (int attempt = 1; attempt <= limits.attempts; ++attempt) {
    auto work = [&capture]() -> core::Result<bool> {
      auto frame = capture();
      if (!frame) return std::unexpected(frame.error());
      return control_frame_passes(*frame);
    };
    auto outcome = co_await on_worker(std::move(work));
    // The result has two layers: no outer value means the worker failed, an inner error is the
    // capture's own, and the inner bool is the verdict.
    if (!outcome) co_return check_failure("whole_monitor_control_worker");
    if (!*outcome) co_return std::unexpected(outcome->error());
    if (**outcome) co_return core::ok();
    // The gap also follows the last failed attempt, so the defaults wait 5 × 200 ms = 1 s in all
    // before giving up.
    co_await limits.sleep(limits.gap);
  }
  co_return check_failure("whole_monitor_positive_marker_missing");
}

}  // namespace quorvil::selfcheck
