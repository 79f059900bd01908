#include "commands/bridge_messages.h"

#include <fmt/format.h>

namespace quorvil::commands {

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string state_not_managed_message(std::string_view command, std::string_view key) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
      command);
}

std::string not_window_webview_message() { return "current web view is not the web view of a window"; }

std::string command_not_found_message(std::string_view command) { return fmt::format("Command {} not found", command); }

std::string command_unavailable_message(std::string_view command) {
  return fmt::format("command {} is not available in this build", command);
}

std::string handler_failed_message(std::string_view command, std::string_view what) {
  return fmt::format("command {} failed: {}", command, what);
}

std::string application_ended_message() { return "the application ended before the command finished"; }

}  // namespace quorvil::commands
