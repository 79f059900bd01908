// The whole-monitor case's two incognito transitions, on the main thread. Entering keeps the
// widget's position in the case record, hides the program behind its tray entry and proves
// that no window of it is visible; restoring leaves incognito and proves the tray entry gone
// and the widget visible exactly where it stood, then asks for the chat as a click on the
// widget does. Each answers none or its failure code; the case lock is taken only to keep or
// compare the position, never across a window call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/app_handle.h"

namespace quorvil::selfcheck {

// Codes: "whole_monitor_widget_missing", "whole_monitor_widget_position", and on entering
// "whole_monitor_incognito_enter" and "whole_monitor_incognito_not_hidden", on restoring
// "whole_monitor_incognito_restore" and "whole_monitor_restore_position".
std::optional<std::string> run_incognito_transition(const host::AppHandle& app, bool enter);

// The widget stands where it stood at entry: false when no position was kept; none while no
// case record is installed.
std::optional<bool> incognito_position_matches(std::int32_t x, std::int32_t y);

}  // namespace quorvil::selfcheck
