#include "selfcheck/whole_monitor/fixture_capture_attempt.h"

#include <unistd.h>

#include "selfcheck/whole_monitor/fixture_decision.h"
#include "selfcheck/whole_monitor/whitelist_check.h"
#include "visual/display_capture.h"
#include "selfcheck/whole_monitor/whole_monitor_fixture.h"

namespace quorvil::selfcheck {
namespace {

using Answer = FixtureAttemptAnswer;

struct FixtureFrameAttempt {
  const FixtureCaptureDesktop& desktop;
  const FixtureAttempt& in;
  StreamControlRegistry& registry;
  AttemptRecord record;

  std::string fail(AttemptStage stage, std::string_view code, const OverlayQueryStats& stats) const {
    return finish_failed_attempt(record, stage, code, stats);
  }
  // A step's own failure, with the statistics and the code it answered.
  std::string fail(AttemptStage stage, const OverlayQueryStats& failed) const {
    return fail(stage, failed.failure.value_or("whole_monitor_capture_failed"), failed);
  }

  bool target_listed() const {
    auto listed = desktop.monitors();
    return listed && visual::monitor_still_listed(in.target, *listed);
  }

  OverlayResult<PassRun> run_once(WhitelistInputs inputs, bool cursor_visible, OverlayQueryStats& stats) const {
    inputs.cursor_reference_visible = cursor_visible;
    auto run = run_whitelist_check(desktop.whitelist, inputs, stats, registry);
    if (!run) return std::unexpected(run.error());
    return PassRun{std::move(*run), stats};
  }

  // The pass's two runs, the one with the cursor shown first when `reference_first`; the
  // second is not started after a failed first. Both must see the monitor, the filter and the
  // cursor line up the same way.
  OverlayResult<PassEvidence> run_pass(const WhitelistInputs& inputs, bool reference_first,
                                       OverlayQueryStats& stats) const {
    auto first = run_once(inputs, reference_first, stats);
    if (!first) return std::unexpected(first.error());
    auto second = run_once(inputs, !reference_first, stats);
    if (!second) return std::unexpected(second.error());
    if (!(first->capture.projection == second->capture.projection)) {
      return std::unexpected(with_failure(stats, "whole_monitor_whitelist_display_changed"));
    }
    PassEvidence pass;
    pass.stats = stats;
    pass.candidate = inputs.candidate;
    pass.projection = first->capture.projection;
    pass.windows = {inputs.background, inputs.foreground};
    pass.cursor = pass.projection.cursor();
    pass.reference = std::move(reference_first ? *first : *second);
    pass.off_reference = std::move(reference_first ? *second : *first);
    return pass;
  }

  Answer run() const;
};

Answer FixtureFrameAttempt::run() const {
  using enum AttemptStage;
  if (auto gate = desktop.gate(); !gate) return gate.error().message;
  // The desktop's whitelist screenshots need no particular system version here.
  OverlayQueryStats stats;
  if (!target_listed()) return fail(BeforeWhitelist, "whole_monitor_overlay_display_changed", stats);

  auto candidate = desktop.whitelist.cursor_reference(in.target, stats);
  if (!candidate) return fail(BeforeWhitelist, candidate.error());
  auto server = desktop.whitelist.window_server_owner(candidate->owner_pid, stats);
  if (!server) return fail(BeforeWhitelist, server.error());
  auto owner = desktop.establish_owner(in.fixture_dir, static_cast<pid_t>(in.foreign.pid));
  if (!owner) return fail(BeforeWhitelist, owner.error().message, stats);
  std::optional<platform::ScreenRect> bounds;
  if (auto display = desktop.whitelist.display(in.foreign.display_id)) bounds = display->bounds;
  auto windows = expected_scene_windows(in.foreign, in.target, bounds, desktop.own_pid);
  if (!windows) return fail(BeforeWhitelist, windows.error().message, stats);

  WhitelistInputs inputs{windows->background, windows->foreground, *candidate, in.target, *server, &*owner,
                         desktop.seal, in.deadline, false};
  auto before = run_pass(inputs, false, stats);
  if (!before) return fail(BeforeWhitelist, before.error());

  if (auto gate = desktop.gate(); !gate) return gate.error().message;
  auto ordinary = desktop.ordinary_frame();
  if (!ordinary) return ordinary.error().message;
  for (int check = 0; check < 2; ++check) {
    if (auto gate = desktop.gate(); !gate) return gate.error().message;
  }

  OverlayQueryStats after_stats;
  if (!target_listed()) return fail(AfterWhitelist, "whole_monitor_overlay_display_changed", after_stats);
  if (auto same = desktop.whitelist.window_server_requirement(*server, after_stats); !same) {
    return fail(AfterWhitelist, same.error());
  }
  if (auto same = desktop.whitelist.scene_owner(*owner); !same) {
    return fail(AfterWhitelist, same.error().message, after_stats);
  }
  auto again = desktop.whitelist.cursor_reference(in.target, after_stats);
  if (!again) return fail(AfterWhitelist, again.error());
  if (!(*again == *candidate)) return fail(AfterWhitelist, "whole_monitor_whitelist_identity_changed", after_stats);
  if (auto same = desktop.whitelist.window_server_owner(again->owner_pid, after_stats); !same) {
    return fail(AfterWhitelist, same.error());
  }
  auto after = run_pass(inputs, true, after_stats);
  if (!after) return fail(AfterWhitelist, after.error());
  if (!(after->projection == before->projection)) {
    return fail(AfterWhitelist, "whole_monitor_whitelist_display_changed", after->stats);
  }
  if (auto same = desktop.whitelist.window_server_requirement(*server, after->stats); !same) {
    return fail(AfterWhitelist, same.error());
  }
  if (auto same = desktop.whitelist.scene_owner(*owner); !same) {
    return fail(AfterWhitelist, same.error().message, after->stats);
  }
  return decide_fixture_capture(record, *before, *after, std::move(*ordinary));
}

}  // namespace

FixtureAttemptAnswer capture_fixture_frame_attempt(const FixtureCaptureDesktop& desktop,
                                                           const FixtureAttempt& attempt,
                                                           StreamControlRegistry& registry) {
  AttemptRecord record{attempt.fixture_dir, attempt.app, attempt.number, attempt.target.width, attempt.target.height,
                       desktop.gate};
  return FixtureFrameAttempt{desktop, attempt, registry, std::move(record)}.run();
}

FixtureAttemptAnswer capture_fixture_frame_attempt(const visual::CaptureContext& context,
                                                           const FixtureAttemptRequest& request) {
  const auto& lease = request.lease;
  const std::string session(request.session);
  const auto target = request.target;
  const auto deadline = request.deadline;
  FixtureCaptureDesktop desktop{
      .whitelist = x11_whitelist_desktop(context.app, std::nullopt),
      .gate = [&] { return verify_fixture_before_deadline(context, lease, session, target, deadline); },
      .seal = [&] { return sealed_case::check_ordinary_monitor_lease(lease, session, target, context.app); },
      .monitors = [&] { return visual::list_capture_monitors(context); },
      .ordinary_frame = [&] { return visual::capture_display_frame(context, target, deadline); },
      .own_pid = getpid()};
  return capture_fixture_frame_attempt(
      desktop, FixtureAttempt{lease.root, lease.foreign, target, request.attempt, deadline, context.app});
}

void install_whole_monitor_capture() {
  install_fixture_attempt_hook(
      [](const visual::CaptureContext& context, const FixtureAttemptRequest& request) {
        return capture_fixture_frame_attempt(context, request);
      });
}

}  // namespace quorvil::selfcheck
