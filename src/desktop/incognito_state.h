// The state of incognito mode as the process holds it: the tray entry's status and picture, the
// transition under way, the activation policy to restore, and the hooks the layers above hand
// down at start.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::desktop {

inline constexpr std::string_view kIncognitoTray = "incognito";

// The widget's status picture for the tray entry of incognito mode: RGBA bytes, row by row.
struct TrayStatusIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Regular: the windows show in the taskbar and pager as declared; accessory: none does.
enum class ActivationPolicy { Regular, Accessory, Prohibited };

enum class TransitionPhase { Idle, Entering, Exiting };

// The meeting and state last given to `refresh_tray_status`; the state is its lower-case word.
struct TrayStatus {
  std::optional<std::string> session_id;
  std::string state = "idle";
};

// What the layers above hand down at start: the menu's texts in the interface language, the
// tray menu's handler, and the calendar window's hide.
struct IncognitoHooks {
  std::function<std::string(std::string_view key)> menu_text;
  std::function<void(std::string item_id)> on_menu;
  std::function<void()> hide_session_calendar_window;
};

// Each lock is held only for its own field, never across a call into the shell, and never two
// at once; `active`, `pulse_generation` and `action_in_flight` are written by incognito mode only.
struct IncognitoState {
  std::mutex status_mutex;
  TrayStatus tray_status;
  std::mutex icon_mutex;
  std::optional<TrayStatusIcon> status_icon;
  std::mutex transition_mutex;
  bool exit_requested = false;
  TransitionPhase phase = TransitionPhase::Idle;
  std::mutex policy_mutex;
  std::optional<ActivationPolicy> saved_activation_policy;
  std::atomic<std::uint64_t> pulse_generation{0};
  std::atomic<bool> active{false};
  std::atomic<bool> action_in_flight{false};
  // Set once at start, before the first window opens.
  IncognitoHooks hooks;
  // How long a status area that went away may take to come back before the widget returns.
  std::chrono::milliseconds host_grace{10'000};
};

}  // namespace quorvil::desktop
