#include "desktop/incognito_tray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include <fmt/format.h>

#include "host/app_spawn.h"

namespace quorvil::desktop {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kRecording = "recording";
constexpr std::string_view kPaused = "paused";
constexpr std::string_view kProcessing = "processing";
constexpr std::string_view kReady = "ready";
constexpr auto kFrameInterval = 50ms;

std::shared_ptr<IncognitoState> incognito_state(const host::AppHandle& app) {
  return app.states ? app.states->try_state<IncognitoState>() : nullptr;
}

std::string menu_text(const IncognitoState& state, std::string_view key) {
  return state.hooks.menu_text ? state.hooks.menu_text(key) : std::string(key);
}

// The normal icon and tooltip, once a pulse or a failed action's tooltip no longer holds.
void show_normal_tray(const host::AppHandle& app) {
  if (!app.shell->tray_exists(kIncognitoTray)) return;
  (void)app.shell->set_tray_icon(kIncognitoTray, incognito_tray_icon(app));
  (void)app.shell->set_tray_tooltip(kIncognitoTray, kIncognitoTooltip);
}

}  // namespace

std::string failed_action_tooltip(std::string_view action) {
  return fmt::format("Quorvil — {} failed; open Quorvil for details", action);
}

void report_incognito_error(const std::string& line) {
  if (std::fprintf(stderr, "%s\n", line.c_str()) < 0) std::abort();
}

std::optional<shell::TrayPicture> incognito_tray_icon(const host::AppHandle& app) {
  auto state = incognito_state(app);
  if (!state) return std::nullopt;
  std::lock_guard lock(state->icon_mutex);
  if (!state->status_icon) return std::nullopt;
  return shell::TrayPicture{state->status_icon->rgba, state->status_icon->width, state->status_icon->height};
}

std::vector<shell::TrayMenuItem> build_incognito_menu(const host::AppHandle& app) {
  auto state = incognito_state(app);
  if (!state) return {};
  const bool busy = state->action_in_flight.load();
  std::string tray_state;
  {
    std::lock_guard lock(state->status_mutex);
    tray_state = state->tray_status.state;
  }
  std::string_view action = "start";
  std::string_view key = "startRecording";
  if (tray_state == kRecording) {
    action = "pause";
    key = "pauseRecording";
  } else if (tray_state == kPaused) {
    action = "resume";
    key = "resumeRecording";
  }
  const bool live = tray_state == kRecording || tray_state == kPaused;
  return {
      {"incognito-restore-quorvil", menu_text(*state, "showQuorvil"), true},
      {fmt::format("incognito-{}", action), menu_text(*state, key), !busy && tray_state != kProcessing},
      {"incognito-finish", menu_text(*state, "finishRecording"), !busy && live},
      {"incognito-exit", menu_text(*state, "exit"), true},
  };
}

void refresh_incognito_menu(const host::AppHandle& app) {
  (void)app.shell->run_on_main_thread([app] {
    if (!app.shell->tray_exists(kIncognitoTray)) return;
    if (auto set = app.shell->set_tray_menu(kIncognitoTray, build_incognito_menu(app)); !set) {
      report_incognito_error("[incognito] Menu update failed: " + set.error().message);
    }
  });
}

void refresh_tray_status(const host::AppHandle& app, std::optional<std::string> session_id, std::string_view state) {
  auto incognito = incognito_state(app);
  if (!incognito) return;
  bool finished = false;
  {
    std::lock_guard lock(incognito->status_mutex);
    auto& stored = incognito->tray_status;
    finished = stored.session_id == session_id && stored.state == kProcessing && state == kReady;
    stored.session_id = std::move(session_id);
    stored.state = std::string(state);
  }
  if (!incognito->active.load()) return;
  refresh_incognito_menu(app);
  if (finished) {
    const std::uint64_t generation = incognito->pulse_generation.fetch_add(1) + 1;
    host::spawn_for_app(app, pulse_finished_tray(app, generation));
    return;
  }
  if (state == kReady) return;
  incognito->pulse_generation.fetch_add(1);
  (void)app.shell->run_on_main_thread([app] { show_normal_tray(app); });
}

std::optional<shell::TrayPicture> pulse_frame_icon(const shell::TrayPicture& icon, double seconds) {
  const double fraction = seconds - std::floor(seconds);
  const double c = std::cos(2 * std::numbers::pi * fraction);
  const double e = std::max((c + 0.5) / 1.5, 0.0);
  if (e == 0) return std::nullopt;
  shell::TrayPicture frame = icon;
  for (std::size_t at = 3; at < frame.rgba.size(); at += 4) {
    std::uint8_t& alpha = frame.rgba[at];
    if (alpha == 0) continue;
    alpha = static_cast<std::uint8_t>(std::clamp(std::round(std::min(e, 1.0) * alpha), 1.0, 255.0));
  }
  return frame;
}

void render_pulse_frame(const host::AppHandle& app, std::chrono::steady_clock::time_point start,
                        std::uint64_t generation, bool first_frame) {
  auto state = incognito_state(app);
  if (!state || !state->active.load() || state->pulse_generation.load() != generation) return;
  const auto since = std::chrono::steady_clock::now() - start;
  const double seconds = std::max(0.0, std::chrono::duration<double>(since).count());
  auto icon = incognito_tray_icon(app);
  (void)app.shell->set_tray_icon(kIncognitoTray, icon ? pulse_frame_icon(*icon, seconds) : std::nullopt);
  if (first_frame) (void)app.shell->set_tray_tooltip(kIncognitoTray, kProcessingFinishedTooltip);
}

core::Task<void> pulse_finished_tray(host::AppHandle app, std::uint64_t generation) {
  // Held so that the checks after each wait never reach a state that has gone.
  auto state = incognito_state(app);
  if (!state) co_return;
  const auto start = std::chrono::steady_clock::now();
  bool first_frame = true;
  while (true) {
    auto queued = app.shell->run_on_main_thread(
        [app, start, generation, first_frame] { render_pulse_frame(app, start, generation, first_frame); });
    if (!queued) co_return;
    first_frame = false;
    co_await core::sleep_for(kFrameInterval);
    if (!state->active.load() || state->pulse_generation.load() != generation) co_return;
  }
}

}  // namespace quorvil::desktop
