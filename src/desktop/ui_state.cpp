#include "desktop/ui_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "desktop/chat_placement.h"
#include "desktop/chat_window_state.h"
#include "desktop/incognito_state.h"
#include "desktop/native_window.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kUiStateLog = "quorvil::app::ui_state";

core::Json point_json(const shell::PixelPoint& point) {
  core::Json value = core::Json::object();
  value["x"] = point.x;
  value["y"] = point.y;
  return value;
}

// One reading of the record and the hide mark.
struct Snapshot {
  UiStateRecord record;
  std::uint64_t generation = 0;
  ChatbotMode effective = ChatbotMode::Hidden;
};

Snapshot snapshot_locked(const UiStateWrapper& wrapper, std::uint64_t hide_mark) {
  return Snapshot{wrapper.record, ui_generation(wrapper.record, hide_mark),
                  effective_chatbot_mode(wrapper.record, hide_mark)};
}

bool incognito_active(const host::AppHandle& app) { return app.states->state<desktop::IncognitoState>().active.load(); }

// A state that is not registered counts as not set.
bool chat_placement_paused(const host::AppHandle& app) {
  if (auto maximize = app.states->try_state<desktop::ChatbotMaximizeState>()) {
    if (maximize->maximized.load() || maximize->transition.load()) return true;
  }
  if (auto drag = app.states->try_state<desktop::ChatbotDragState>()) {
    if (drag->moving.load()) return true;
  }
  return false;
}

// Steps 3 and 4 of a refresh: the mode actually applied, or none when the show failed.
struct Applied {
  bool show_failed = false;
  std::optional<ChatbotMode> mode;
};

Applied apply_chat_window(const host::AppHandle& app, const Snapshot& seen) {
  shell::Shell& shell = *app.shell;
  if (incognito_active(app) || is_widget_minimized(app) || seen.effective == ChatbotMode::Hidden) {
    if (shell.window_exists("chatbot")) (void)shell.hide_window("chatbot");
    return {false, ChatbotMode::Hidden};
  }
  const bool fresh_generation = seen.record.applied_seq != seen.generation;
  if (fresh_generation && !is_widget_minimized(app) && shell::window_minimized(shell, "chatbot")) {
    if (auto restored = shell.unminimize_window("chatbot"); !restored) {
      core::log::warn(kUiStateLog, "Could not restore minimized chat", {{"error", restored.error().message}});
    }
  }
  if (!is_widget_minimized(app) && !chat_placement_paused(app)) {
    auto anchor = chat_anchor_position(app, seen.record.widget_position.x, seen.record.widget_position.y);
    if (anchor && shell.window_exists("chatbot")) (void)shell::set_window_physical_position(shell, "chatbot", *anchor);
  }
  if (shell.window_exists("chatbot")) {
    if (incognito_active(app) || is_widget_minimized(app)) {
      (void)shell.hide_window("chatbot");
    } else {
      auto visible = shell.is_window_visible("chatbot");
      bool settled = visible && *visible && !fresh_generation;
      if (!settled) {
        if (auto shown = desktop::native_show_window(app, "chatbot"); !shown) return {true, std::nullopt};
      }
    }
  }
  return {false, seen.effective};
}

}  // namespace

std::string_view chatbot_mode_name(ChatbotMode mode) {
  switch (mode) {
    case ChatbotMode::Preview:
      return "preview";
    case ChatbotMode::Pinned:
      return "pinned";
    case ChatbotMode::Hidden:
      break;
  }
  return "hidden";
}

std::optional<ChatbotMode> chatbot_mode_from_name(std::string_view name) {
  if (name == "preview") return ChatbotMode::Preview;
  if (name == "pinned") return ChatbotMode::Pinned;
  if (name == "hidden") return ChatbotMode::Hidden;
  return std::nullopt;
}

ChatbotMode effective_chatbot_mode(const UiStateRecord& record, std::uint64_t hide_mark) {
  if (hide_mark > record.request_seq) return ChatbotMode::Hidden;
  return record.chatbot_mode;
}

std::uint64_t ui_generation(const UiStateRecord& record, std::uint64_t hide_mark) {
  return std::max(record.request_seq, hide_mark);
}

void UiStateWrapper::raise_hide_mark(std::uint64_t number) {
  std::uint64_t current = m_hide_mark.load();
  while (current < number && !m_hide_mark.compare_exchange_weak(current, number)) {
  }
}

void UiStateWrapper::set_is_recording(bool recording) {
  std::lock_guard lock(mutex);
  record.is_recording = recording;
}

bool UiStateWrapper::is_recording() {
  std::lock_guard lock(mutex);
  return record.is_recording;
}

core::Json ui_state_to_json(const UiState& state) {
  core::Json windows = core::Json::object();
  for (const auto& [label, window] : state.windows) {
    core::Json entry = core::Json::object();
    entry["visible"] = window.visible;
    entry["position"] = window.position ? point_json(*window.position) : core::Json(nullptr);
    entry["anchor_to"] = nullptr;
    windows[label] = std::move(entry);
  }
  core::Json value = core::Json::object();
  value["widget_position"] = point_json(state.widget_position);
  value["chatbot_mode"] = std::string(chatbot_mode_name(state.chatbot_mode));
  value["is_recording"] = state.is_recording;
  value["windows"] = std::move(windows);
  return value;
}

WindowUiStates collect_window_states(const host::AppHandle& app) {
  WindowUiStates states;
  for (std::string_view label : kUiWindowLabels) {
    WindowUiState window;
    if (app.shell->window_exists(label)) {
      auto visible = app.shell->is_window_visible(label);
      window.visible = visible && *visible;
      window.position = shell::window_outer_position(*app.shell, label);
    }
    states.emplace_back(std::string(label), window);
  }
  return states;
}

bool is_widget_minimized(const host::AppHandle& app) { return shell::window_minimized(*app.shell, "main"); }

core::Json get_ui_state(UiStateWrapper& state, host::AppHandle app) {
  UiState published;
  {
    std::lock_guard lock(state.mutex);
    published.widget_position = state.record.widget_position;
    published.chatbot_mode = effective_chatbot_mode(state.record, state.hide_mark());
    published.is_recording = state.record.is_recording;
  }
  published.windows = collect_window_states(app);
  return ui_state_to_json(published);
}

bool emit_ui_state_changed(const host::AppHandle& app, WindowSync sync) {
  auto& wrapper = app.states->state<UiStateWrapper>();
  Snapshot seen;
  {
    std::unique_lock lock(wrapper.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    seen = snapshot_locked(wrapper, wrapper.hide_mark());
  }

  std::optional<ChatbotMode> applied;
  if (sync == WindowSync::ApplyWindows) {
    auto outcome = apply_chat_window(app, seen);
    if (outcome.show_failed) return false;
    applied = outcome.mode;
  }

  WindowUiStates windows = collect_window_states(app);

  std::unique_lock lock(wrapper.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  Snapshot now = snapshot_locked(wrapper, wrapper.hide_mark());
  if (now.generation != seen.generation) return false;
  // A chat hidden only for incognito mode or a minimized widget keeps the old generation, so
  // that the next refresh shows it again.
  if (applied && *applied == seen.effective) wrapper.record.applied_seq = seen.generation;
  UiState published{now.record.widget_position, now.effective, now.record.is_recording, std::move(windows)};
  (void)app.shell->emit_all("state-changed", ui_state_to_json(published));
  return true;
}

}  // namespace quorvil::desktop
