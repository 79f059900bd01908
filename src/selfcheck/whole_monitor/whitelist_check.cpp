/*
 * Takes one restricted screenshot through a fixed sequence of gates: seal and scene, first
 * snapshot and allowed list, display and filter geometry, capture, second snapshot, pixels. The
 * first gate that fails ends the run with its code and the statistics gathered so far. Identity,
 * scene and seal are tested again after the capture, because windows can change while it is under
 * way.
 */
#include "selfcheck/whole_monitor/whitelist_check.h"

#include <algorithm>

#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/whole_monitor/whitelist_checks.h"

namespace quorvil::selfcheck {
namespace {

using Clock = std::chrono::steady_clock;
using platform::ScreenWindow;


// Holds references only, so desktop, inputs, statistics and registry must outlive it. The methods
// are const and still write the statistics, since the reference leads to the caller's object.
struct Run {
  const WhitelistDesktop& desktop;
  const WhitelistInputs& in;
  OverlayQueryStats& stats;
  StreamControlRegistry& registry;

  std::unexpected<OverlayQueryStats> fail(std::string_view code) const {
    return std::unexpected(with_failure(stats, code));
  }
  bool past_deadline() const { return desktop.now() >= in.deadline; }

  OverlayResult<platform::ScreenContent> snapshot() const {
    auto content = desktop.shareable_content(in.deadline);
    if (!content) {
      // A failure of another kind also counts as a timeout once the deadline has passed, so the
      // content code means the service failed with time left.
      if (content.error().kind == platform::ScreenFailureKind::Timeout || past_deadline()) {
        return fail("whole_monitor_whitelist_timeout");
      }
      return fail("whole_monitor_whitelist_content_failed");
    }
    return std::move(*content);
  }

  // Goes to the desktop afresh at each call, for the owner first and then the window list. An
  // owner failure keeps its own text as the code.
  OverlayResult<void> scene_rechecked() const {
    if (auto owner = desktop.scene_owner(*in.scene_owner); !owner) return fail(owner.error().message);
    if (!scene_windows_on_screen(desktop.window_list(), in.background, in.foreground)) {
      return fail("whole_monitor_scene_windows_changed");
    }
    return {};
  }

  bool cursor_matches(const ScreenWindow& window) const {
    return candidate_window_matches(in.candidate, window.id, owner_process_id(window), window.frame, window.layer,
                                    window.on_screen);
  }

  OverlayResult<std::vector<ScreenWindow>> allowed_windows(const platform::ScreenContent& content) const {
    // The cursor element has to belong to a process other than the fixture's; otherwise a fixture
    // window could stand in for it.
    if (content.windows.size() > kMostWhitelistWindows || in.candidate.owner_pid == in.background.pid) {
      return fail("whole_monitor_whitelist_identity_invalid");
    }
    std::vector<ScreenWindow> allowed;
    for (const auto* expected : {&in.background, &in.foreground}) {
      auto listed = windows_numbered(content, expected->window_id);
      // Exactly one entry may carry the number: none means the window is gone, and two leave open
      // which one the filter would let through.
      if (listed.size() != 1) return fail("whole_monitor_whitelist_not_unique");
      if (!listed_as(listed.front(), *expected)) return fail("whole_monitor_scene_windows_changed");
      allowed.push_back(listed.front());
    }
    auto cursors = windows_numbered(content, in.candidate.window_number);
    // The count is stored before it is judged, so a refusal shows whether there was no cursor
    // window or more than one.
    stats.head.sc_match_count = cursors.size();
    // If the cursor's number equals that of a scene window, the snapshot lists it once and the
    // count above passes, yet the list would hold the same window twice.
    const bool allowed_already = std::ranges::any_of(
        allowed, [&](const ScreenWindow& window) { return window.id == in.candidate.window_number; });
    if (cursors.size() != 1 || allowed_already) return fail("whole_monitor_whitelist_not_unique");
    // Stored ahead of the identity result, so a mismatch can be told apart from a window listed
    // without an owner.
    stats.head.sc_owner_available = cursors.front().owner.has_value();
    stats.head.sc_identity_matches = cursor_matches(cursors.front());
    if (!stats.head.sc_identity_matches) return fail("whole_monitor_whitelist_system_identity_invalid");
    allowed.push_back(cursors.front());
    return allowed;
  }

  // The second snapshot shows the allowed windows and the display exactly as the first did.
  OverlayResult<void> unchanged(const platform::ScreenContent& content, const OverlayProjection& projection) const {
    // Only the allowed windows and the display are compared. Other windows may come and go between
    // the snapshots, as long as the total stays within the limit.
    if (content.windows.size() > kMostWhitelistWindows) return fail("whole_monitor_whitelist_identity_invalid");
    for (const auto* expected : {&in.background, &in.foreground}) {
      auto listed = windows_numbered(content, expected->window_id);
      if (listed.size() != 1 || !listed_as(listed.front(), *expected)) {
        return fail("whole_monitor_whitelist_identity_changed");
      }
    }
    auto cursors = windows_numbered(content, in.candidate.window_number);
    if (cursors.size() != 1 || !cursor_matches(cursors.front())) return fail("whole_monitor_whitelist_identity_changed");
    auto displays = displays_numbered(content, projection.display_id);
    if (displays.size() != 1 || !(display_frame(displays.front()) == projection.display_frame()) ||
        displays.front().width != in.target.width || displays.front().height != in.target.height) {
      return fail("whole_monitor_whitelist_display_changed");
    }
    return {};
  }

  // Gathers all matches instead of stopping at the first, because the callers rely on the count to
  // detect duplicates.
  static std::vector<ScreenWindow> windows_numbered(const platform::ScreenContent& content, std::uint32_t id) {
    std::vector<ScreenWindow> found;
    std::ranges::copy_if(content.windows, std::back_inserter(found), [&](const ScreenWindow& w) { return w.id == id; });
    return found;
  }
  static std::vector<platform::ScreenDisplay> displays_numbered(const platform::ScreenContent& content,
                                                                std::uint32_t id) {
    std::vector<platform::ScreenDisplay> found;
    std::ranges::copy_if(content.displays, std::back_inserter(found),
                         [&](const platform::ScreenDisplay& d) { return d.id == id; });
    return found;
  }
  // The service's frame of a display: its origin in points and, at one pixel a point, its size.
  static platform::ScreenRect display_frame(const platform::ScreenDisplay& display) {
    return {display.x, display.y, static_cast<double>(display.width), static_cast<double>(display.height)};
  }

  OverlayResult<WhitelistCapture> check() const;
};

OverlayResult<WhitelistCapture> Run::check() const {
  // The seal is tested first and once more after the capture, so a change in between refuses the
  // picture.
  if (!in.seal()) return fail("whole_monitor_whitelist_seal_changed");
  if (auto scene = scene_rechecked(); !scene) return std::unexpected(scene.error());
  auto first = snapshot();
  if (!first) return std::unexpected(first.error());
  auto allowed = allowed_windows(*first);
  if (!allowed) return std::unexpected(allowed.error());

  auto display_id = parse_overlay_display_id(in.target);
  if (!display_id) return fail(display_id.error().message);
  auto displays = displays_numbered(*first, *display_id);
  if (displays.size() != 1) return fail("whole_monitor_whitelist_display_invalid");
  const auto& display = displays.front();
  const auto bounds = desktop.display(*display_id);
  // The desktop's own pixel size for the display must equal the target's; a changed display mode
  // ends the run before a filter is made.
  if (!bounds || bounds->width != in.target.width || bounds->height != in.target.height) {
    return fail("whole_monitor_whitelist_display_changed");
  }
  auto filter = desktop.make_filter(display, *allowed);
  if (!filter) return fail("whole_monitor_whitelist_filter_failed");
  // Result fields are written before they are tested, here and for the display style, so the
  // failure carries the value that caused it.
  stats.tail.menu_bar_excluded = !filter->includes_menu_bar;
  if (!stats.tail.menu_bar_excluded) return fail("whole_monitor_whitelist_menu_not_excluded");
  stats.head.display_domain_control = filter->display_style;
  if (!stats.head.display_domain_control) return fail("whole_monitor_whitelist_filter_domain_invalid");
  if (auto geometry = filter_geometry(*filter, in.candidate, stats); !geometry) return fail(geometry.error().message);
  // Brings together the snapshot's frame, the desktop's bounds and the filter's scale and content.
  // The projection is used again for both identity checks, the second snapshot and the pixel
  // statistics, so they all refer to the same geometry.
  auto projection = project_overlay(in.candidate, in.target,
                                    {*display_id, display_frame(display), bounds->bounds, display.width,
                                     display.height, filter->scale, filter->content});
  if (!projection) return fail(projection.error().message);
  stats.head.display_identity_matches = true;

  // Repeated here because building the filter and the geometry took time since the first snapshot;
  // the scene follows for the same reason.
  if (!recheck_system_identity(desktop, in.candidate, in.target, *projection, in.window_server)) {
    return fail("whole_monitor_whitelist_identity_changed");
  }
  if (auto scene = scene_rechecked(); !scene) return std::unexpected(scene.error());
  stats.tail.scene_owner_verified = true;
  stats.tail.scene_windows_verified = true;
  const std::uint64_t width = in.target.width;
  const std::uint64_t height = in.target.height;
  auto configuration = whitelist_stream_configuration(desktop, width, height, in.cursor_reference_visible, stats);
  if (!configuration) return fail(configuration.error().message);
  // Tested before the request is built from the product: 1920 by 1080 is 2,073,600 pixels, and the
  // request's last value is four times that, 8,294,400.
  if (width * height < 1 || width * height > kMostScenePixels) return fail("whole_monitor_whitelist_dimensions_invalid");
  if (past_deadline()) return fail("whole_monitor_whitelist_timeout");

  // The pointer is the cursor element the filter lets through: a picture shows it in either mode.
  WhitelistRequest request{in.deadline, std::move(filter->filter), {width, height}, 4 * width * height};
  // Shared ownership, because the actor may still be using the slot after this run has given up at
  // its deadline.
  auto slot = std::make_shared<CaptureRequestSlot>(std::move(request), desktop.screenshots);
  // Measured on the steady clock, while past_deadline asks the desktop for the time, so a desktop
  // must answer on the same time line. The cast drops fractions, 2.9 ms becoming 2, and a negative
  // rest is raised to zero below.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(in.deadline - Clock::now());
  auto shot = core::Runtime::global().block_on(run_controlled_oneshot(std::move(slot), in.deadline, registry),
                                               std::max(left, std::chrono::milliseconds(0)));
  if (!shot) return fail("whole_monitor_whitelist_timeout");
  if (!shot->outcome) return fail(shot->outcome.error().message);
  // Reached only with a delivered picture, which the controlled run hands over only after the
  // actor's end flag was set. A failed shot leaves both fields at false.
  stats.tail.oneshot_request_completed = shot->request_completed;
  stats.tail.oneshot_actor_ended = true;
  visual::CapturedScreenFrame frame{0, std::move(shot->outcome->pixels),
                                    static_cast<std::uint32_t>(shot->outcome->width),
                                    static_cast<std::uint32_t>(shot->outcome->height)};

  // Has to come after the capture: together with the first snapshot it encloses the time in which
  // the picture was taken.
  auto second = snapshot();
  if (!second) return std::unexpected(second.error());
  if (auto same = unchanged(*second, *projection); !same) return std::unexpected(same.error());
  if (!recheck_system_identity(desktop, in.candidate, in.target, *projection, in.window_server)) {
    return fail("whole_monitor_whitelist_identity_changed");
  }
  if (auto scene = scene_rechecked(); !scene) return std::unexpected(scene.error());
  if (!in.seal()) return fail("whole_monitor_whitelist_seal_changed");
  // Computed before the picture is judged, so a refused one still reports its numbers.
  stats.frame = compute_scene_frame_statistics({frame.pixels, frame.width, frame.height}, width, height,
                                               projection->cursor());
  if (!frame_acceptable(frame, width, height)) return fail("whole_monitor_whitelist_scene_invalid");
  // With the cursor reference visible the run can succeed while native_scene_verified stays false;
  // a caller that needs a judged scene must look at that field.
  const bool judged = !in.cursor_reference_visible;
  if (judged && !shows_scene(stats.frame)) return fail("whole_monitor_whitelist_scene_invalid");
  stats.tail.native_scene_verified = judged;
  stats.tail.native_whitelist_capture = true;
  // A picture that passed every check is still refused when it is late.
  if (past_deadline()) return fail("whole_monitor_whitelist_timeout");
  return WhitelistCapture{std::move(frame.pixels), width, height, *projection};
}

}  // namespace

OverlayResult<WhitelistCapture> run_whitelist_check(const WhitelistDesktop& desktop, const WhitelistInputs& inputs,
                                                    OverlayQueryStats& stats, StreamControlRegistry& registry) {
  if (desktop.now() >= inputs.deadline) return std::unexpected(with_failure(stats, "whole_monitor_whitelist_timeout"));
  // Clears what an earlier run may have left in the same statistics, so a failure part-way does
  // not show that run's capture results. This happens after the deadline test, so a call that
  // starts too late leaves these fields as they were passed in.
  stats.head.cursor_reference_visible = inputs.cursor_reference_visible;
  stats.tail.native_whitelist_capture = false;
  stats.tail.native_scene_verified = false;
  stats.tail.oneshot_request_completed = false;
  stats.tail.oneshot_actor_ended = false;
  stats.frame = {};
  return Run{desktop, inputs, stats, registry}.check();
}

}  // namespace quorvil::selfcheck
