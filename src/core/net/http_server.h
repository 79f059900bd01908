// A small HTTP/1.1 server for the program's own loopback services: it listens on 127.0.0.1
// only, routes by method and exact path, answers JSON, limits request bodies, keeps
// connections alive and stops gracefully.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/net/http_server_types.h"
#include "core/net/http_types.h"
#include "core/runtime.h"

namespace quorvil::core::net {

// The shared state of one server; only the server's own sources see inside it.
struct HttpServerState;

class HttpServer {
 public:
  explicit HttpServer(HttpServerOptions options = {}, Runtime& runtime = Runtime::global());
  // Stops without waiting for running exchanges.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Routes are fixed before start(); a second route for the same method and path is refused.
  Status route(std::string method, std::string path, HttpHandler handler);
  // Answers requests no route takes (default: 404, or 405 when only the method differs).
  Status set_fallback(HttpHandler handler);

  // Listens on 127.0.0.1 and the configured port; answers the port.
  Result<std::uint16_t> start();
  std::uint16_t port() const;

  // Stops accepting, closes idle keep-alive connections and lets exchanges in progress finish
  // for up to `grace`; then drops the connections still open and returns. A handler still
  // running then finishes in the background and its answer is lost.
  Task<void> stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  std::shared_ptr<HttpServerState> m_impl;
};

}  // namespace quorvil::core::net
