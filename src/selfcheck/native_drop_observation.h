// The native import check's count of the files dropped on the chat and widget windows: the
// window event handler hands it every completed drop; while that check runs, each drop counts
// as the one expected in its phase or as an unexpected event, and the report is written again.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvil::selfcheck {

inline constexpr std::string_view kChatDropPhase = "waiting_for_native_chat_drop";
inline constexpr std::string_view kWidgetDropPhase = "waiting_for_native_widget_drop";

// Main thread. Outside the native import check nothing changes and nothing is written.
void observe_native_drop(std::string_view label, std::span<const std::string> paths);

}  // namespace quorvil::selfcheck
