// The whole-monitor case's two incognito transitions, on the main thread. Entering keeps the
// widget's position in the case record, hides the program behind its tray entry and proves
// that no window of it is visible; restoring leaves incognito and proves the tray entry gone
// and the widget visible exactly where it stood, then asks for the chat as a click on the
// widget does. Each answers none or its failure code; the case lock is taken only to keep or
// compare the position, never across a window call.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::selfcheck {

// Codes: "whole_monitor_widget_missing", "whole_monitor_widget_position", and on entering
// "whole_monitor_incognito_enter" and "whole_monitor_incognito_not_hidden", on restoring
// "whole_monitor_incognito_restore" and "whole_monitor_restore_position".
std::optional<std::string> run_incognito_transition(const host::AppHandle& app, bool enter);

// The transition sent to the main thread from a worker, which it blocks until the answer comes,
// at most 10 s: besides the transition's own codes "whole_monitor_incognito_dispatch" (the shell
// took no task), "whole_monitor_incognito_closed" (the task ended unanswered) and
// "whole_monitor_incognito_timeout".
std::optional<std::string> run_incognito_step(const host::AppHandle& app, bool enter);

// The exclusive side of the case's capture lock once every sealed capture in flight has ended,
// waited for at most `limit` ("whole_monitor_transition_drain_timeout", also while no case
// record is installed); while it is held a sealed capture is refused at once. It must be
// released on the thread that took it, so the taker switches the mode from that thread.
core::Result<std::unique_lock<std::shared_timed_mutex>> drain_capture_transitions(std::chrono::milliseconds limit);

// The widget stands where it stood at entry: false when no position was kept; none while no
// case record is installed.
std::optional<bool> incognito_position_matches(std::int32_t x, std::int32_t y);

}  // namespace quorvil::selfcheck
