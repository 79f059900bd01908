// Inside the websocket client: the interface of one connection, which the public WebSocket
// drives on the connection's strand. Only the client's own source files include this header.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/net/url.h"
#include "core/net/websocket_types.h"
#include "core/net/websocket_transport.h"
#include "core/runtime.h"

namespace quorvil::core::net {

struct WebSocketSession {
  virtual ~WebSocketSession() = default;
  virtual WebSocketStrand& strand() = 0;
  // All but cancel() run on the strand.
  virtual Task<Status> open(Url url, WebSocketOptions options) = 0;
  virtual Task<Status> send(WebSocketFrame frame, std::string data) = 0;
  virtual Task<Status> ping(std::string payload) = 0;
  virtual Task<Result<WebSocketMessage>> receive() = 0;
  virtual Task<Status> close(std::uint16_t code, std::string reason) = 0;
  virtual void set_pong_handler(std::function<void(std::string_view)> handler) = 0;
  // Any thread.
  virtual void cancel() = 0;
};

// `shown` names the peer in messages (the address without secrets).
std::shared_ptr<WebSocketSession> make_websocket_session(WebSocketStrand strand, std::string shown,
                                                        std::unique_ptr<WebSocketTransport> transport);

}  // namespace quorvil::core::net
