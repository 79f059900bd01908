/*
 * Checks that the fixture's two windows stand where the case needs them: one filling the display,
 * the other centred over it. Each window must belong to the expected outside process, be on screen
 * and have exactly the computed frame. The display is looked up both before and after the window
 * is read, so a change in between is noticed. Two wrappers run the check for both windows, and the
 * one with a deadline also checks the lease on either side.
 */
#include "selfcheck/whole_monitor/whole_monitor_fixture.h"

#include <cmath>

#include "visual/capture_texts.h"
#include "visual/captured_frame.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using visual::CaptureContext;
using visual::CaptureMonitor;

// These texts reach direct callers of `check_whole_monitor_fixture_window`; the two wrappers
// further down replace them with one code for each window.
constexpr std::string_view kTimedOut = "Whole-monitor fixture window check timed out";
constexpr std::string_view kProcessInvalid = "Whole-monitor fixture process is invalid";
constexpr std::string_view kMustBeExternal = "Whole-monitor fixture must be an external window";
constexpr std::string_view kDisplayChanged = "Whole-monitor fixture display changed";
constexpr std::string_view kDisplayUnavailable = "Whole-monitor fixture display is unavailable";
constexpr std::string_view kWindowUnavailableText = "Whole-monitor fixture window is unavailable";
constexpr std::string_view kGeometryInvalid = "Whole-monitor fixture display geometry is invalid";
constexpr std::string_view kOwnershipChanged = "Whole-monitor fixture window ownership changed";
constexpr std::string_view kNotOnScreen = "Whole-monitor fixture window is not on screen";
constexpr std::string_view kNotCovering = "Whole-monitor fixture does not cover the selected display";

core::Status fail(std::string_view text) { return core::fail(std::string(text)); }

bool finite_rect(const platform::ScreenRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Without a deadline this is never true; with one, the exact instant already counts as passed.
bool passed(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

// The fixture window on the display, checked against the frame it must have.
core::Status check_window(const CaptureContext& context, std::int32_t fixture_pid, std::uint32_t fixture_window,
                          const CaptureMonitor& monitor, std::uint32_t display_id, bool centred,
                          std::optional<Clock::time_point> deadline) {
  // Without a deadline the content query gets 12 seconds of its own, so two windows checked in a
  // row each get a new 12 seconds.
  auto content = context.screen->content(deadline.value_or(Clock::now() + 12s));
  if (!content) {
    if (content.error().kind == platform::ScreenFailureKind::Timeout) return fail(kTimedOut);
    return std::unexpected(visual::map_native_capture_error(context, "whole_monitor_window_content", content.error()));
  }
  // Points into `content`, which therefore has to stay alive until the last comparison.
  const platform::ScreenDisplay* display = nullptr;
  for (const auto& candidate : content->displays) {
    if (candidate.id == display_id) display = &candidate;
  }
  if (!display) return fail(kDisplayUnavailable);
  const platform::ScreenWindow* window = nullptr;
  for (const auto& candidate : content->windows) {
    if (candidate.id == fixture_window) window = &candidate;
  }
  if (!window) return fail(kWindowUnavailableText);
  const platform::ScreenRect bounds{display->x, display->y, static_cast<double>(display->width),
                                    static_cast<double>(display->height)};
  // Position and scale come from the display's bounds; the monitor's width and height serve only
  // as proportions, so the two may be in different units.
  auto expected = expected_fixture_frame(bounds, monitor.width, monitor.height, centred);
  if (!expected) return std::unexpected(expected.error());
  // A window without an owner, or with a pid of 0 or less, is treated like one that changed hands.
  if (!window->owner || window->owner->pid <= 0 || window->owner->pid != fixture_pid) return fail(kOwnershipChanged);
  if (!window->on_screen) return fail(kNotOnScreen);
  // Written as `!(x > 0)` so that NaN is refused too. The frame comparison adds no tolerance of
  // its own.
  if (!finite_rect(window->frame) || !finite_rect(*expected) || !(expected->width > 0) || !(expected->height > 0) ||
      window->frame != *expected) {
    return fail(kNotCovering);
  }
  return core::ok();
}

}  // namespace

core::Result<platform::ScreenRect> expected_fixture_frame(const platform::ScreenRect& bounds, std::uint32_t width,
                                                          std::uint32_t height, bool centred) {
  // The full-display case returns before any check on the bounds, so `check_window` tests the
  // result for finite and positive values itself.
  if (!centred) return bounds;
  // Widened first, as 65536 by 65536 would wrap to 0 in 32 bits.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > visual::kMaxFramePixels) return core::fail(std::string(visual::kResolutionLimit));
  const std::uint64_t w = width, h = height;
  // Integer division can leave nothing in the middle: width 1 gives 0 and 0, height 1 likewise,
  // and both are refused; width 2 gives 1 and 0 and is accepted.
  if (!finite_rect(bounds) || !(bounds.width > 0) || !(bounds.height > 0) || 3 * w / 4 == w / 4 || 2 * h / 3 == h / 3) {
    return core::fail(std::string(kGeometryInvalid));
  }
  const double dw = static_cast<double>(w), dh = static_cast<double>(h);
  // Takes the middle half across and the middle third down. For 1920 by 1080 on bounds 960 by 540
  // at the origin: x = 960 * 480/1920 = 240, y = 540 * 360/1080 = 180, width = 960 * 960/1920 =
  // 480, height = 540 * 360/1080 = 180.
  return platform::ScreenRect{bounds.x + bounds.width * (static_cast<double>(w / 4) / dw),
                              bounds.y + bounds.height * (static_cast<double>(h / 3) / dh),
                              bounds.width * (static_cast<double>(3 * w / 4 - w / 4) / dw),
                              bounds.height * (static_cast<double>(2 * h / 3 - h / 3) / dh)};
}

core::Status check_whole_monitor_fixture_window(const CaptureContext& context, std::int32_t fixture_pid,
                                                std::uint32_t fixture_window, const CaptureMonitor& monitor,
                                                bool centred, std::optional<Clock::time_point> deadline) {
  if (passed(deadline)) return fail(kTimedOut);
  QV_TRY(visual::check_screenshot_preconditions(context));
  if (fixture_pid < 1) return fail(kProcessInvalid);
  // Window id 0 and a window of this very process are both refused before any display is looked
  // up.
  if (fixture_window == 0 || fixture_pid == context.own_pid) return fail(kMustBeExternal);
  const std::uint64_t pixels = std::uint64_t{monitor.width} * monitor.height;
  if (pixels == 0 || pixels > visual::kMaxFramePixels) return core::fail(std::string(visual::kResolutionLimit));
  if (!visual::monitor_still_listed(monitor, QV_TRY(visual::list_capture_monitors(context)))) {
    return fail(kDisplayChanged);
  }
  const auto display_id = QV_TRY(visual::parse_display_id(monitor.id));
  QV_TRY(check_window(context, fixture_pid, fixture_window, monitor, display_id, centred, deadline));
  // Listed a second time because the display may have changed while the window was being read,
  // which would make the frame just checked meaningless.
  if (!visual::monitor_still_listed(monitor, QV_TRY(visual::list_capture_monitors(context)))) {
    return fail(kDisplayChanged);
  }
  // A check that succeeded but ended too late still counts as timed out.
  if (passed(deadline)) return fail(kTimedOut);
  return core::ok();
}

core::Status check_fixture_windows_owned(const CaptureContext& context, const sealed_case::Foreign& foreign,
                                         const CaptureMonitor& monitor) {
  const auto pid = static_cast<std::int32_t>(foreign.pid);
  // `false` asks for the window that fills the display, `true` further down for the centred one.
  if (!check_whole_monitor_fixture_window(context, pid, foreign.window_id, monitor, false, std::nullopt))
    return fail("whole_monitor_background_not_owned");
  if (!check_whole_monitor_fixture_window(context, pid, foreign.foreground_window_id, monitor, true, std::nullopt))
    return fail("whole_monitor_foreground_not_owned");
  return core::ok();
}

core::Status verify_fixture_before_deadline(const CaptureContext& context,
                                            const sealed_case::OrdinaryMonitorLease& lease, std::string_view session,
                                            const CaptureMonitor& target, Clock::time_point deadline) {
  if (Clock::now() >= deadline) return fail("whole_monitor_capture_deadline");
  QV_TRY(sealed_case::check_ordinary_monitor_lease(lease, session, target, context.app));
  const auto pid = static_cast<std::int32_t>(lease.foreign.pid);
  if (!check_whole_monitor_fixture_window(context, pid, lease.foreign.window_id, target, false, deadline)) {
    return fail("whole_monitor_background_not_owned");
  }
  if (!check_whole_monitor_fixture_window(context, pid, lease.foreign.foreground_window_id, target, true, deadline)) {
    return fail("whole_monitor_foreground_not_owned");
  }
  // The same lease check as before the windows, repeated because reading them takes time in which
  // the lease may stop matching; the deadline is then tested once more for the same reason.
  QV_TRY(sealed_case::check_ordinary_monitor_lease(lease, session, target, context.app));
  if (Clock::now() >= deadline) return fail("whole_monitor_capture_deadline");
  return core::ok();
}

}  // namespace quorvil::selfcheck
