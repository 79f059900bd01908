// The websocket client: ws:// and wss:// connections (TLS checked as for HTTP), text and
// binary messages, pings, close codes, a connect deadline and cancellation from any task.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/error.h"
#include "core/net/http_client.h"
#include "core/net/http_types.h"
#include "core/runtime.h"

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

class WebSocket {
 public:
  static Task<Result<WebSocket>> connect(std::string url, WebSocketOptions options = {},
                                         Runtime& runtime = Runtime::global());

  // An empty handle (the async machinery needs one); every operation on it fails.
  WebSocket() = default;
  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  // Drops the connection at once; call close() first for a closing handshake.
  ~WebSocket();

  // Sends may come from several tasks; they go out one after the other.
  Task<Status> send_text(std::string text);
  Task<Status> send_binary(std::string bytes);
  // Payload of at most 125 bytes. The pong is seen by the pong handler during receive().
  Task<Status> ping(std::string payload = {});
  void on_pong(std::function<void(std::string_view payload)> handler);

  // The next message, or a Close message once the peer closed. One receive at a time.
  Task<Result<WebSocketMessage>> receive();

  // The closing handshake with `code` and `reason`; nothing happens when already closed.
  Task<Status> close(std::uint16_t code = 1000, std::string reason = {});

  // Ends the connection from any thread; pending operations fail with kErrorCancelled.
  void cancel();

  struct Impl;

 private:
  explicit WebSocket(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> m_impl;
};

}  // namespace quorvil::core::net
