// The one UI state of the widget ("main") and the chat window ("chatbot"): where the widget
// stands, how the chat window is shown and whether a recording runs. Commands change it and
// then ask for a refresh (`sync_ui_state`), which brings the chat window in line on the main
// thread and announces the state to the front end as "state-changed".
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "host/app_handle.h"
#include "shell/window_geometry.h"

namespace quorvil::desktop {

enum class ChatbotMode : std::uint8_t { Preview = 0, Pinned = 1, Hidden = 2 };
constexpr auto json_variants(ChatbotMode) {
  return core::variants<ChatbotMode>(
      "ChatbotMode", {{ChatbotMode::Preview, "preview"}, {ChatbotMode::Pinned, "pinned"}, {ChatbotMode::Hidden, "hidden"}});
}

std::string_view chatbot_mode_name(ChatbotMode mode);
std::optional<ChatbotMode> chatbot_mode_from_name(std::string_view name);

struct UiStateRecord {
  std::uint64_t request_seq = 0;
  // The generation for which the chat window was last brought in line.
  std::uint64_t applied_seq = 0;
  shell::PixelPoint widget_position{100, 100};
  ChatbotMode chatbot_mode = ChatbotMode::Hidden;
  bool is_recording = false;
  // Which window asked for the preview and has not released it yet.
  bool preview_held_by_chatbot = false;
  bool preview_held_by_widget = false;
};

// Effective mode: a forced hide newer than the last applied request hides the chat whatever
// the stored mode says.
ChatbotMode effective_chatbot_mode(const UiStateRecord& record, std::uint64_t hide_mark);
std::uint64_t ui_generation(const UiStateRecord& record, std::uint64_t hide_mark);

// The managed state. Lock `mutex` to read or change `record`; the two counters order chat
// requests and forced hides and are read without it.
class UiStateWrapper {
 public:
  std::mutex mutex;
  UiStateRecord record;

  // Every chat-visibility request and forced hide takes its number here.
  std::uint64_t take_request_number() { return m_request_counter.fetch_add(1); }
  // A forced hide raises the mark to its own number; the mark never goes down.
  void raise_hide_mark(std::uint64_t number);
  std::uint64_t hide_mark() const { return m_hide_mark.load(); }

  // Set when a recording starts or resumes, cleared when it stops, pauses, finishes, is
  // discarded or fails. Callers follow it with `sync_ui_state`.
  void set_is_recording(bool recording);
  bool is_recording();

 private:
  std::atomic<std::uint64_t> m_request_counter{0};
  std::atomic<std::uint64_t> m_hide_mark{0};
};

struct WindowUiState {
  bool visible = false;
  std::optional<shell::PixelPoint> position;
  friend bool operator==(const WindowUiState&, const WindowUiState&) = default;
};

using WindowUiStates = std::vector<std::pair<std::string, WindowUiState>>;

// The labels whose state every "state-changed" carries.
inline constexpr std::string_view kUiWindowLabels[] = {"main", "chatbot", "context-menu"};

// What the front end receives.
struct UiState {
  shell::PixelPoint widget_position;
  ChatbotMode chatbot_mode = ChatbotMode::Hidden;
  bool is_recording = false;
  WindowUiStates windows;
};

core::Json ui_state_to_json(const UiState& state);

// Asks "main", "chatbot" and "context-menu", in that order; a missing window or a failed
// query reads as not visible and without a position.
WindowUiStates collect_window_states(const host::AppHandle& app);
bool is_widget_minimized(const host::AppHandle& app);

// The `get_ui_state` command: the same record as "state-changed", touching no window.
core::Json get_ui_state(UiStateWrapper& state, host::AppHandle app);

// What a refresh does besides publishing the state: bring the chat window in line first, or
// touch no window.
enum class WindowSync { ApplyWindows, StateOnly };

// Main thread only. With ApplyWindows the chat window is first brought in line with the
// state; then the state is published as "state-changed". False when the caller must try
// again (the state lock was held, the state changed meanwhile, or the chat would not show).
bool emit_ui_state_changed(const host::AppHandle& app, WindowSync sync);

// Starts the refresh: hands `emit_ui_state_changed` to the main thread and retries 1 ms
// later while it answers false, up to `kUiRefreshAttempts` attempts (then logs and gives
// up; the next change of the state starts a new refresh). Returns at once, never fails.
void sync_ui_state(const host::AppHandle& app, WindowSync sync);
inline constexpr int kUiRefreshAttempts = 5000;

// Refreshes started and not yet ended; lets an orderly shutdown (and tests) wait for them.
int ui_refreshes_in_flight();

}  // namespace quorvil::desktop
