// The recording UI case's driver: a fixed page script, compiled in and evaluated in the chat
// window, that works the real recording controls as a user would (Start, the AI screenshots
// switch, the camera, Pause, Resume, Stop) and then reopens the meeting from the history and
// opens its screenshot. Its one private channel is `standalone_recording_ui_fixture`, through
// which it reports what the page shows and asks whether each step is confirmed; any error sends
// the `fail` step once. It runs once per page and, after the Stop, reloads the page to continue
// from the history there.
#pragma once

#include <string_view>

namespace quorvil::selfcheck::recording_ui {

std::string_view recording_ui_driver_script();

}  // namespace quorvil::selfcheck::recording_ui
