// The texts the command bridge answers with when a request cannot reach its handler.
#pragma once

#include <string>
#include <string_view>

namespace quorvil::commands {

// "invalid args `{key}` for command `{name}`: {detail}"
std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view detail);
// "command {name} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_detail(std::string_view command, std::string_view key);
// "command {name} missing required key {key}"
std::string missing_key_detail(std::string_view command, std::string_view key);
// "state not managed for field `{key}` on command `{name}`. You must call `.manage()` ..."
std::string state_not_managed_message(std::string_view command, std::string_view key);
// The calling web view is not the single web view of its window.
std::string not_window_webview_message();
// "Command {name} not found": the shell's answer for a name the dispatcher declined.
std::string command_not_found_message(std::string_view command);
// A command of the index whose handler this build does not contain.
std::string command_unavailable_message(std::string_view command);
// A handler that ended with an exception instead of a value.
std::string handler_failed_message(std::string_view command, std::string_view what);
// Why an asynchronous command ended unfinished: the application ended first.
std::string application_ended_message();

}  // namespace quorvil::commands
