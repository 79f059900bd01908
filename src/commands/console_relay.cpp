/*
 * Matches each console entry against two fixed phase tables, writes a debug record when one fits,
 * then emits the entry through the shell whether or not it matched. The entry's source picks the
 * prefix and the table, so a widget marker sent under the chat page's source is not a marker.
 * get_diagnostics_enabled asks about the same level and target that the records use.
 */
#include "commands/console_relay.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/log.h"

namespace quorvil::commands {
namespace {

constexpr std::string_view kLoginPrefix = "[desktop-login-ui] ";
constexpr std::string_view kWidgetPrefix = "[desktop-widget-ui] ";

constexpr std::array<std::string_view, 8> kLoginPhases = {
    "busy",        "ready",          "view_mounted",    "pointer_down",
    "button_clicked", "invoke_started", "invoke_resolved", "invoke_rejected",
};

constexpr std::array<std::string_view, 16> kWidgetPhases = {
    "pointer_left",         "pointer_down",         "drag_threshold",        "pointer_entered",
    "dom_pointer_left",     "preview_resolved",     "preview_rejected",      "preview_requested",
    "file_drop_received",   "dom_pointer_entered",  "native_drag_resolved",  "native_drag_rejected",
    "hover_check_rejected", "native_drag_requested", "hover_suppressed_drag", "hover_suppressed_button",
};

// Returns the table's own view, not the slice of text, so the marker stays valid after the entry
// is gone. The whole remainder must match: "ready" with a trailing space gives none.
template <size_t N>
std::optional<std::string_view> phase_in(std::string_view text, std::string_view prefix,
                                         const std::array<std::string_view, N>& phases) {
  // The substr below relies on this test, since it throws when the offset lies past the end. For
  // "[desktop-widget-ui] pointer_down" the 20-character prefix is cut and "pointer_down" is looked
  // up.
  if (!text.starts_with(prefix)) return std::nullopt;
  auto phase = text.substr(prefix.size());
  for (auto known : phases) {
    // Lengths first: most phases differ there.
    if (known.size() == phase.size() && known == phase) return known;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProgressMarker> progress_marker(const core::Json& entry) {
  if (!entry.is_object() || entry.empty()) return std::nullopt;
  auto source = entry.find("source");
  auto args = entry.find("args");
  // The order matters: each iterator is compared with end() before it is dereferenced, and the
  // size is checked before element 0 is read.
  if (source == entry.end() || !source->is_string() || args == entry.end() || !args->is_array() ||
      args->size() != 1 || !(*args)[0].is_string()) {
    return std::nullopt;
  }
  const auto& from = source->get_ref<const std::string&>();
  const auto& text = (*args)[0].get_ref<const std::string&>();
  if (from == "chatbot") {
    if (auto phase = phase_in(text, kLoginPrefix, kLoginPhases)) return ProgressMarker{"desktop-login-ui progress", *phase};
  } else if (from == "main") {
    if (auto phase = phase_in(text, kWidgetPrefix, kWidgetPhases)) {
      return ProgressMarker{"desktop-widget-ui progress", *phase};
    }
  }
  return std::nullopt;
}

void relay_console_log(const host::AppHandle& app, const core::Json& entry) {
  if (auto marker = progress_marker(entry)) {
    core::log::debug(kDiagnosticsTarget, marker->message, {{"phase", marker->phase}});
  }
  // The developer window's console collects every entry; a window that is gone does not
  // matter to the page that sent it.
  // Object members go out in sorted order, as a plain JSON object writes them.
  if (app.shell) (void)app.shell->emit_all("console:log", core::Json::parse(nlohmann::json(entry).dump()));
}

bool get_diagnostics_enabled() { return core::log::enabled(core::log::Level::Debug, kDiagnosticsTarget); }

}  // namespace quorvil::commands
