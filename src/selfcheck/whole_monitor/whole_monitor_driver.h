// The whole-monitor case's driver: a fixed page script, compiled in and evaluated in the chatbot
// window, that records a meeting through the real controls only (Start, the AI screenshots
// switch, the manual screenshot, Stop) and after the page's reload opens it again from the
// history and its screenshot from the transcript. Its one private channel is
// `standalone_whole_monitor_fixture`: after each action it reports what it sees and waits for
// the native side to confirm the step. It runs once per page; whatever ends it sends `fail` once.
#pragma once

#include <string_view>

namespace quorvil::selfcheck {

std::string_view whole_monitor_driver_script();

}  // namespace quorvil::selfcheck
