/*
 * Sets up an HTTP server whose requests pass an admission check, then a test for GET, then a lock
 * shared by the whole server, before debug_view builds the page. The options feed both the server
 * and its admission check, so the two agree on port and uid. A server that starts is handed to
 * keep_for_process; one that does not leaves only a line on standard error.
 */
#include "local_servers/debug_http.h"

#include <unistd.h>

#include <cstdio>
#include <fmt/format.h>

#include "core/async_lock.h"
#include "local_servers/debug_pages.h"
#include "local_servers/kept_servers.h"
#include "local_servers/loopback_admission.h"
#include "platform/peer_uid/peer_uid.h"

namespace quorvil::local_servers {
namespace {

namespace net = core::net;

net::HttpAdmission debug_admission(const DebugHttpOptions& options) {
  return [port = options.port, own_uid = options.own_uid](
             const net::HttpPeer& peer,
             const net::HttpServerRequest& head) -> std::expected<net::HttpAdmissionHold, net::HttpServerResponse> {
    if (!is_own_local_caller(peer, head, port, own_uid)) {
      return std::unexpected(net::HttpServerResponse::text(403, "forbidden"));
    }
    // An empty hold admits the request with nothing to give back afterwards; the lock in answer
    // does the limiting.
    return nullptr;
  };
}

// Both parameters are taken by value so that the coroutine's frame owns them across its waits.
core::Task<net::HttpServerResponse> answer(net::HttpServerRequest request, std::shared_ptr<core::AsyncMutex> one_at_a_time) {
  if (request.method != "GET") co_return net::HttpServerResponse::text(405, "Only GET is supported");
  // Held until the coroutine ends, so the next request starts its view after this one has
  // finished. A refused method does not wait for it.
  auto turn = co_await one_at_a_time->lock();
  // The lambda holds only a reference: GCC 12 destroys a capture of a temporary lambda in a
  // co_await twice.
  const std::string& target = request.target;
  auto view = co_await core::Runtime::global().run_blocking([&target] { return debug_view(target); });
  co_return view;
}

}  // namespace

DebugHttpOptions debug_http_options(std::uint16_t port) {
  return DebugHttpOptions{port, &platform::loopback_peer_uid, static_cast<std::uint32_t>(::getuid())};
}

core::Result<std::unique_ptr<net::HttpServer>> serve_debug_http(DebugHttpOptions options) {
  net::HttpServerOptions server_options;
  server_options.port = options.port;
  server_options.peer_uid = options.peer_uid;
  server_options.own_uid = options.own_uid;
  server_options.admit = debug_admission(options);
  auto server = std::make_unique<net::HttpServer>(std::move(server_options));
  // The mutex is made once here and shared by every request; one made per request would exclude
  // nobody.
  QV_TRY(server->set_fallback([one_at_a_time = std::make_shared<core::AsyncMutex>()](net::HttpServerRequest request) {
    return answer(std::move(request), one_at_a_time);
  }));
  // The fallback is set before the start, so no request can arrive without a handler.
  auto port = server->start();
  if (!port) return std::unexpected(std::move(port.error()));
  return server;
}

// A failed bind is reported and dropped, so the caller goes on without a debug server.
void start_debug_http_server(std::uint16_t port) {
  const std::string address = fmt::format("127.0.0.1:{}", port);
  auto server = serve_debug_http(debug_http_options(port));
  if (!server) {
    std::fputs(fmt::format("[debug-http] failed to bind {}: {}\n", address, server.error().message).c_str(), stderr);
    return;
  }
  std::fputs(fmt::format("[debug-http] listening on http://{}/debug/session/<session_id>/artifacts\n", address).c_str(),
             stderr);
  keep_for_process(std::move(*server));
}

}  // namespace quorvil::local_servers
