// Whom the chat check's private commands answer: the chat window's web view showing the
// application's own front end, served by the shell under its page scheme or by the developer
// server on http(s)://localhost.
#pragma once

#include <string_view>

namespace quorvil::selfcheck::chat {

inline constexpr std::string_view kChatWindowLabel = "chatbot";

// The label is the chat window's and the address's scheme is http, https or the shell's page
// scheme, with the host "localhost" (any port, no user information).
bool is_owned_chat_webview(std::string_view label, std::string_view url);

}  // namespace quorvil::selfcheck::chat
