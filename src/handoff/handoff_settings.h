// Which desktop agent apps a hand-off reaches: the key file's [handoff] table names each
// destination's link (scheme and path, no query) and the desktop entry expected to handle the
// "claude" one.
//
//   [handoff]
//   chatgpt_url = "chatgpt:"
//   claude_url = "claude:"
//   claude_app_id = "claude.desktop"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::handoff {

struct HandoffSettings {
  std::string chatgpt_url = "chatgpt:";
  std::string claude_url = "claude:";
  // None: no handler is the expected one.
  std::optional<std::string> claude_app_id;
};

// The table of a key file's text; a key that is absent or not text keeps its default.
HandoffSettings parse_handoff_settings(std::string_view key_file_text);

// Read from the key file in use; the defaults when there is none or it cannot be read.
HandoffSettings load_handoff_settings();

}  // namespace quorvil::handoff
