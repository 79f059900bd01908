/*
 * Runs each request through admission, body parsing and routing, and turns every outcome into a
 * reply. Admission looks only at the peer and the request's head: first the caller and the token,
 * then a free permit, whose hold gives it back when dropped. An admitted request's body is checked
 * and parsed, then passed to route_kestro_request. Failures from there on become a 409 with a JSON
 * error, while admission answers in plain text.
 */
#include "local_servers/kestro_bridge.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fmt/format.h>

#include "core/text.h"
#include "local_servers/kept_servers.h"
#include "local_servers/loopback_admission.h"
#include "platform/peer_uid/peer_uid.h"

namespace quorvil::local_servers {
namespace {

namespace net = core::net;

constexpr std::string_view kDigestTarget = "/kestro/digest";
constexpr std::string_view kInvalidRequest = "invalid/oversized request";
constexpr std::string_view kPlainText = "text/plain; charset=UTF-8";

// Permits that are only ever tried; a taken permit returns when its hold is dropped.
class PermitPool : public std::enable_shared_from_this<PermitPool> {
 public:
  explicit PermitPool(int permits) : m_free(permits) {}
  // Does not wait: null means no permit was free. The pool must be owned by a shared_ptr, since
  // the hold calls shared_from_this.
  net::HttpAdmissionHold try_take() {
    int free = m_free.load();
    // A failed exchange loads the current count into free, so the loop tests it afresh and two
    // callers cannot both take the last permit.
    while (free > 0 && !m_free.compare_exchange_weak(free, free - 1)) {
    }
    if (free <= 0) return nullptr;
    // The pointer only makes the hold non-null; its deleter frees no memory but returns the
    // permit. The captured pool keeps the counter alive even if the hold outlasts the server's
    // admission function.
    return std::shared_ptr<void>(this, [pool = shared_from_this()](void*) { pool->m_free.fetch_add(1); });
  }

 private:
  std::atomic<int> m_free;
};

net::HttpServerResponse json_reply(int status, const core::Json& value) {
  return net::HttpServerResponse{status, {{"Content-Type", "application/json"}}, sorted_compact_json(value)};
}

net::HttpServerResponse error_reply(std::string_view message) { return json_reply(409, {{"error", std::string(message)}}); }

net::HttpServerResponse plain(int status, std::string_view text) {
  return net::HttpServerResponse::text(status, std::string(text), std::string(kPlainText));
}

// Header names are compared without regard to case, the value whole, including the "Bearer "
// prefix.
bool has_bearer(const net::HttpHeaders& headers, std::string_view expected) {
  bool found = false;
  for (const auto& [name, value] : headers) {
    // Every Authorization header is compared, so that the time taken tells nothing.
    if (core::to_lower_ascii(name) == "authorization" && same_secret(value, expected)) found = true;
  }
  return found;
}

// The pools are made once per server and captured by shared pointer, so copies of the returned
// function count against the same permits.
net::HttpAdmission bridge_admission(const KestroBridgeOptions& options) {
  auto general = std::make_shared<PermitPool>(4);
  auto digest = std::make_shared<PermitPool>(1);
  return [expected = "Bearer " + options.token, port = options.port, own_uid = options.own_uid, general, digest](
             const net::HttpPeer& peer,
             const net::HttpServerRequest& head) -> std::expected<net::HttpAdmissionHold, net::HttpServerResponse> {
    // Tested before a permit is taken, so that callers without the token cannot use up the few
    // there are.
    if (!is_own_local_caller(peer, head, port, own_uid) || !has_bearer(head.headers, expected)) {
      return std::unexpected(plain(401, "unauthorized"));
    }
    // The digest has a pool of its own: a long one leaves all four general permits free, and a
    // second digest meanwhile gets 429.
    auto permit = head.target == kDigestTarget ? digest->try_take() : general->try_take();
    if (!permit) return std::unexpected(plain(429, "bridge busy"));
    return permit;
  };
}

// The request and routes are taken by value because the coroutine outlives the handler call that
// started it.
core::Task<net::HttpServerResponse> handle_kestro_request(net::HttpServerRequest request, KestroRoutes routes) {
  if (!core::is_valid_utf8(request.body)) co_return error_reply(kInvalidRequest);
  // An empty body counts as an empty object, so requests without one still reach the routes.
  core::Json body = core::Json::object();
  if (!request.body.empty()) {
    auto parsed = core::parse_json(request.body);
    if (!parsed) co_return error_reply(parsed.error().message);
    body = std::move(*parsed);
  }
  auto answer = co_await route_kestro_request(request.method, request.target, std::move(body), routes);
  if (!answer) co_return error_reply(answer.error().message);
  co_return json_reply(200, *answer);
}

}  // namespace

KestroBridgeOptions kestro_bridge_options(std::string token) {
  return KestroBridgeOptions{std::move(token), kKestroBridgePort, &platform::loopback_peer_uid,
                             static_cast<std::uint32_t>(::getuid())};
}

core::Result<std::unique_ptr<net::HttpServer>> serve_kestro_bridge(KestroBridgeOptions options, KestroRoutes routes) {
  net::HttpServerOptions server_options;
  server_options.port = options.port;
  server_options.max_body_bytes = kKestroMaxBodyBytes;
  // Gives a body refused by the server the same reply as one that is not valid UTF-8.
  server_options.refused_body = [] { return error_reply(kInvalidRequest); };
  server_options.peer_uid = options.peer_uid;
  server_options.own_uid = options.own_uid;
  server_options.admit = bridge_admission(options);
  auto server = std::make_unique<net::HttpServer>(std::move(server_options));
  // The handler keeps the routes for the server's life and hands each request a copy.
  QV_TRY(server->set_fallback([routes = std::move(routes)](net::HttpServerRequest request) {
    return handle_kestro_request(std::move(request), routes);
  }));
  auto port = server->start();
  if (!port) return std::unexpected(std::move(port.error()));
  return server;
}

// A failed start is reported and dropped, so the caller carries on without the bridge.
void start_kestro_bridge(std::string token, const host::AppHandle& app) {
  auto server = serve_kestro_bridge(kestro_bridge_options(std::move(token)), KestroRoutes{app});
  if (!server) {
    std::fputs(fmt::format("{}{}\n", kKestroUnavailable, server.error().message).c_str(), stderr);
    return;
  }
  keep_for_process(std::move(*server));
}


}  // namespace quorvil::local_servers
