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
#include "core/net/websocket_types.h"
#include "core/runtime.h"

namespace quorvil::core::net {

// One connection as the client drives it; only the client's own sources see inside it.
struct WebSocketSession;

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

 private:
  explicit WebSocket(std::shared_ptr<WebSocketSession> impl);
  std::shared_ptr<WebSocketSession> m_impl;
};

}  // namespace quorvil::core::net
