/*
 * Decides whether a web view may use the chat check's private commands, by its exact window label
 * and by the scheme and host cut from its address.
 */
#include "selfcheck/chat/owned_webview.h"

#include "core/text.h"
#include "shell/bridge/bridge.h"

namespace quorvil::selfcheck::chat {

bool is_owned_chat_webview(std::string_view label, std::string_view url) {
  if (label != kChatWindowLabel) return false;
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return false;
  const std::string scheme = core::to_lower_ascii(url.substr(0, separator));
  if (scheme != "http" && scheme != "https" && scheme != shell::kPageScheme) return false;
  const std::string_view rest = url.substr(separator + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, authority.find(':'));
  return core::to_lower_ascii(host) == "localhost";
}

}  // namespace quorvil::selfcheck::chat
