// What the websocket client exchanges: its messages and the options of a connection, and the
// error code of a message past the receiver's limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/net/http_types.h"

namespace quorvil::core::net {

// A message larger than the receiver's limit.
inline constexpr std::string_view kErrorTooLarge = "net:too_large";

enum class WebSocketFrame { Text, Binary, Close };

struct WebSocketMessage {
  WebSocketFrame kind = WebSocketFrame::Text;
  std::string data;  // the payload of a text or binary message
  // For Close: the code the peer sent (1005 when it sent none) and its reason.
  std::uint16_t close_code = 0;
  std::string close_reason;
};

struct WebSocketOptions {
  HttpHeaders headers;  // added to the upgrade request
  // Covers name resolution, TCP, TLS and the upgrade; also bounds the closing handshake.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // Larger incoming messages end the connection (close code 1009) with kErrorTooLarge.
  std::size_t max_message_bytes = 16u << 20;
  std::optional<std::filesystem::path> extra_ca_file;
  // Raising it ends the connection attempt, or the open connection, from any task.
  std::optional<CancelToken> cancel;
};

}  // namespace quorvil::core::net
