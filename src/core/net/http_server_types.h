// What the loopback HTTP server exchanges: a request, its answer and the handler between them,
// the caller as an admission sees it, and the options a server is made with.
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
#include "core/net/http_types.h"
#include "core/runtime.h"

namespace quorvil::core::net {

struct HttpServerRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target up to '?'
  std::string query;   // after '?', still encoded
  HttpHeaders headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  // The decoded value of the first query parameter `name`.
  std::optional<std::string> query_param(std::string_view name) const;
  Result<Json> json() const;
};

struct HttpServerResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;

  static HttpServerResponse json(int status, const Json& value);
  static HttpServerResponse text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
};

// Handlers run on the runtime; a handler that throws answers 500.
using HttpHandler = std::function<Task<HttpServerResponse>(HttpServerRequest)>;

// The connections a server holds at once by default.
inline constexpr std::size_t kHttpServerMaxConnections = 256;
// How long a new connection has by default to send its first complete request head.
inline constexpr std::chrono::milliseconds kHttpServerHeadTimeout{std::chrono::seconds(5)};

// The two addresses of one accepted connection, IPv4 in dotted form.
struct HttpConnectionEnds {
  std::string local_address;
  std::uint16_t local_port = 0;
  std::string remote_address;
  std::uint16_t remote_port = 0;
};

// What an admission knows of the caller: the connection's ends and the local user that owns
// the connecting socket, looked up once as the connection is accepted (none when unknown).
struct HttpPeer {
  HttpConnectionEnds ends;
  std::optional<std::uint32_t> uid;
};

using HttpPeerLookup = std::function<std::optional<std::uint32_t>(const HttpConnectionEnds&)>;
// Sees a request's head (its body still unread and empty) and answers a refusal, or lets it
// through with a hold (a permit, or nothing) that the server keeps until the request's answer
// is written. Runs on the connection's strand: it must not block.
using HttpAdmissionHold = std::shared_ptr<void>;
using HttpAdmission =
    std::function<std::expected<HttpAdmissionHold, HttpServerResponse>(const HttpPeer&, const HttpServerRequest&)>;

struct HttpServerOptions {
  // Zero: a free port chosen by the system.
  std::uint16_t port = 0;
  // Larger request bodies are answered with 413 and bodies that do not read (a broken chunk)
  // with 400, or both with `refused_body` when it is set.
  std::size_t max_body_bytes = 1u << 20;
  std::function<HttpServerResponse()> refused_body;
  // Both optional. With `admit` set, no body byte is read before it lets the request through.
  HttpPeerLookup peer_uid;
  HttpAdmission admit;
  // With `peer_uid`: a connection whose socket `peer_uid` names another user's is closed as soon
  // as it is accepted, before a byte of it is read (one of an unknown owner goes on to `admit`).
  std::optional<std::uint32_t> own_uid;
  // The longest wait for a client's next bytes, keep-alive pauses included.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  // The longest wait for a new connection's first complete request head.
  std::chrono::milliseconds head_timeout = kHttpServerHeadTimeout;
  // The most connections held at once. A connection accepted beyond it closes the oldest one
  // that waits for a request head, or itself when every other one is in an exchange.
  std::size_t max_connections = kHttpServerMaxConnections;
};

}  // namespace quorvil::core::net
