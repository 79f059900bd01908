/*
 * Reads the hand-off destinations from the key file, starting from the defaults and replacing one
 * field for each key found. A missing file, a failed read and text that is not TOML all end in the
 * defaults, so callers have no error to handle; the last two log a warning.
 */
#include "handoff/handoff_settings.h"

#include "core/log.h"
#include "core/toml_document.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"

namespace quorvil::handoff {
namespace {

constexpr std::string_view kHandoffSettingsLog = "quorvil::handoff::handoff_settings";

}  // namespace

HandoffSettings parse_handoff_settings(std::string_view key_file_text) {
  HandoffSettings settings;
  auto document = core::TomlDocument::parse(std::string(key_file_text));
  if (!document) {
    core::log::warn(kHandoffSettingsLog, "hand-off destinations use their defaults: the key file is not TOML");
    return settings;
  }
  // The keys are independent: with only claude_url given, chatgpt_url stays "chatgpt:" and
  // claude_app_id stays empty.
  if (auto url = document->get_string({"handoff", "chatgpt_url"})) settings.chatgpt_url = *url;
  if (auto url = document->get_string({"handoff", "claude_url"})) settings.claude_url = *url;
  if (auto id = document->get_string({"handoff", "claude_app_id"})) settings.claude_app_id = *id;
  return settings;
}

HandoffSettings load_handoff_settings() {
  auto path = settings::api_keys_file_in_use();
  if (!path) return {};
  auto text = settings::read_key_file(*path);
  if (!text) {
    core::log::warn(kHandoffSettingsLog, "hand-off destinations use their defaults: the key file cannot be read",
                    {{"error", text.error().message}});
    return {};
  }
  return parse_handoff_settings(*text);
}

}  // namespace quorvil::handoff
