/*
 * Serves HTTP on the loopback address with coroutines. One accept loop admits connections,
 * evicting an idle one when the server is full, and starts a serving coroutine for each on that
 * connection's own strand; `dispatch` picks the handler for a request. The connection table and
 * the stop flag are shared under one mutex, while a connection's socket is closed by work posted
 * to its strand. Routes must be set before `start`. Stopping closes the acceptor, lets busy
 * connections finish, and learns through the `drained` channel that the table is empty.
 */
#include "core/net/http_server.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/net/close_on_exec_socket.h"
#include "core/net/http_server_impl.h"

namespace quorvil::core::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kHttpServerLog = "quorvil::core::net::http_server";

// Limits a lasting accept failure to about ten attempts a second.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// Each end is looked up separately: a peer that has already gone makes the remote lookup fail, and
// only those fields keep their defaults.
HttpConnectionEnds connection_ends(const tcp::socket& socket) {
  HttpConnectionEnds ends;
  boost::system::error_code ec;
  const auto local = socket.local_endpoint(ec);
  if (!ec) {
    ends.local_address = local.address().to_string();
    ends.local_port = local.port();
  }
  const auto remote = socket.remote_endpoint(ec);
  if (!ec) {
    ends.remote_address = remote.address().to_string();
    ends.remote_port = remote.port();
  }
  return ends;
}

// The caller of a connection just accepted, or none when another local user owns its socket:
// such a connection gets nothing, not even a refusal (one of an unknown owner goes on to the
// admission).
std::optional<HttpPeer> accepted_peer(const tcp::socket& socket, const HttpServerOptions& options) {
  HttpPeer peer{connection_ends(socket), std::nullopt};
  if (options.peer_uid) peer.uid = options.peer_uid(peer.ends);
  // Refusing needs two known ids that differ: with own_uid 1000, a peer uid of 1001 yields none,
  // while 1000 or an unknown uid goes on.
  if (options.own_uid && peer.uid && *peer.uid != *options.own_uid) return std::nullopt;
  return peer;
}

void spawn_serving(const std::shared_ptr<HttpServerState>& server, std::shared_ptr<ServerConnection> connection,
                   std::uint64_t id) {
  // Fetched first, because the call below moves `connection` and the order in which arguments are
  // evaluated is not fixed.
  auto executor = connection->stream.get_executor();
  asio::co_spawn(executor, serve_connection(server, std::move(connection), id), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      core::log::error(kHttpServerLog, "connection failed", {{"error", e.what()}});
    }
  });
}

// Ends a connection to make room for a newer one: at once while it waits for a request head,
// else after the answer it is writing.
void evict(const std::shared_ptr<ServerConnection>& connection) {
  // Posted because the accept loop runs on another strand than the connection. By the time this
  // runs an idle connection may have become busy, so `busy` is checked here and not when it was
  // chosen.
  asio::post(connection->stream.get_executor(), [connection] {
    if (!connection->busy) {
      connection->close();
    } else {
      connection->stop_requested = true;
    }
  });
}

Task<void> accept_loop(std::shared_ptr<HttpServerState> server) {
  // Failed accepts in a row: an episode (out of descriptors, say) is logged once, at its start.
  std::uint64_t failures = 0;
  while (true) {
    // Each accepted socket gets a strand of its own, so the work of one connection never runs in
    // parallel with itself. as_tuple delivers the error as a value instead of throwing it.
    auto [ec, socket] = co_await server->acceptor.async_accept(asio::make_strand(server->runtime->executor()),
                                                               asio::as_tuple(asio::use_awaitable));
    if (ec) {
      std::lock_guard lock(server->mutex);
      // Closing the acceptor aborts a pending accept, but an accept begun after the close fails
      // with another error; the flag covers that case.
      if (server->stopping || ec == asio::error::operation_aborted) co_return;
    }
    // Asio accepts without close-on-exec: the connection gets it before anything is read.
    if (!ec) ec = mark_close_on_exec(socket.native_handle());
    if (ec) {
      if (failures++ == 0) core::log::warn(kHttpServerLog, "accept failed", {{"error", ec.message()}});
      // The connection waits in the queue: accepting again at once would fail again at once.
      co_await sleep_for(kAcceptBackoff);
      continue;
    }
    if (failures > 0) {
      core::log::info(kHttpServerLog, "accepting again", {{"failed_accepts", failures}});
      failures = 0;
    }
    auto connection = std::make_shared<ServerConnection>(std::move(socket));
    // Settled before the table is touched, so a connection dropped here neither takes a place nor
    // evicts another.
    auto peer = accepted_peer(connection->stream.socket(), server->options);
    if (!peer) {
      connection->close();
      continue;
    }
    connection->peer = std::move(*peer);
    // Zero marks a connection that was not admitted, so next_id must never hand it out.
    std::uint64_t id = 0;
    std::shared_ptr<ServerConnection> evicted;
    {
      std::lock_guard lock(server->mutex);
      // Checked under the same lock as the insertion: a connection added after begin_stop has
      // copied the table would never be told to stop.
      if (server->stopping) {
        connection->close();
        co_return;
      }
      // Evicted connections stay in the table until they end but no longer count. With a limit of
      // 8, 8 entries of which 1 is evicted leave 7, so there is room; a ninth entry makes it 8
      // again, and the next arrival needs another eviction.
      const bool full = server->connections.size() - server->evicted >= server->options.max_connections;
      if (full) evicted = server->evict_oldest_idle();
      if (!full || evicted) {
        id = server->next_id++;
        server->connections.emplace(id, HttpServerState::Tracked{connection});
      }
    }
    if (evicted) evict(evicted);
    if (id == 0) {
      core::log::debug(kHttpServerLog, "connection refused: every held connection is in an exchange");
      connection->close();
      continue;
    }
    spawn_serving(server, std::move(connection), id);
  }
}

}  // namespace

// Closing cancels the socket's pending operations, which wakes a coroutine waiting on them. Errors
// are ignored since the peer may be gone or the socket closed already.
void ServerConnection::close() {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

// The acceptor is bound to its strand so that accepting and closing cannot overlap. The channel
// holds one message, so a signal sent before anyone waits in `stop` is not lost.
HttpServerState::HttpServerState(HttpServerOptions options_, Runtime& runtime_)
    : options(options_),
      runtime(&runtime_),
      acceptor_strand(asio::make_strand(runtime_.executor())),
      acceptor(acceptor_strand),
      drained(runtime_.executor(), 1) {}

// An exact match of method and path wins, then the fallback. Without a fallback and with only GET
// /a routed, POST /a answers 405 and GET /b answers 404.
Task<HttpServerResponse> HttpServerState::dispatch(HttpServerRequest request) {
  auto found = routes.find({request.method, request.path});
  const HttpHandler* handler = found != routes.end() ? &found->second : (fallback ? &fallback : nullptr);
  if (!handler) {
    if (routed_paths.contains(request.path)) {
      co_return HttpServerResponse::json(405, Json{{"error", "method not allowed"}});
    }
    co_return HttpServerResponse::json(404, Json{{"error", "not found"}});
  }
  // Copied because the request is moved into the handler, and the log line below still needs the
  // path.
  const std::string path = request.path;
  try {
    co_return co_await (*handler)(std::move(request));
  } catch (const std::exception& e) {
    core::log::error(kHttpServerLog, "handler failed", {{"path", path}, {"error", e.what()}});
  }
  co_return HttpServerResponse::json(500, Json{{"error", "internal error"}});
}

// Only the first call has an effect, so `stop` followed by the destructor is fine. It does not
// wait for the connections to end.
void HttpServerState::begin_stop() {
  std::vector<std::shared_ptr<ServerConnection>> open;
  bool none_left = false;
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
    for (auto& [id, tracked] : connections) {
      if (auto connection = tracked.connection.lock()) open.push_back(std::move(connection));
    }
    none_left = connections.empty();
  }
  // Closing has to run on the strand where the accept is pending. The captured pointer keeps the
  // state alive if the server object is destroyed first.
  asio::post(acceptor_strand, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor.close(ignored);
  });
  for (auto& connection : open) {
    asio::post(connection->stream.get_executor(), [connection] {
      if (connection->busy && !connection->lingering) {
        connection->stop_requested = true;
      } else {
        connection->close();
      }
    });
  }
  // With an empty table no connection_ended call will follow to send the signal.
  if (none_left) drained.try_send(boost::system::error_code{});
}

// The caller must hold the mutex. Returns the first entry in table order that is idle and not yet
// evicted, or null when there is none; the entry itself stays until connection_ended removes it.
std::shared_ptr<ServerConnection> HttpServerState::evict_oldest_idle() {
  for (auto& [id, tracked] : connections) {
    if (tracked.evicted) continue;
    auto connection = tracked.connection.lock();
    if (!connection || !connection->idle) continue;
    tracked.evicted = true;
    ++evicted;
    return connection;
  }
  return nullptr;
}

void HttpServerState::connection_ended(std::uint64_t id) {
  std::lock_guard lock(mutex);
  auto found = connections.find(id);
  if (found == connections.end()) return;
  // Keeps the count equal to the number of evicted entries still in the table, which the admission
  // check subtracts.
  if (found->second.evicted) --evicted;
  connections.erase(found);
  if (stopping && connections.empty()) drained.try_send(boost::system::error_code{});
}

HttpServer::HttpServer(HttpServerOptions options, Runtime& runtime)
    : m_impl(std::make_shared<HttpServerState>(options, runtime)) {}

HttpServer::~HttpServer() {
  if (m_impl->started) m_impl->begin_stop();
}

Status HttpServer::route(std::string method, std::string path, HttpHandler handler) {
  if (m_impl->started) return fail("routes are fixed once the server has started");
  if (!is_http_token(method)) return fail(fmt::format("invalid method \"{}\"", method));
  if (path.empty() || path.front() != '/') return fail(fmt::format("invalid path \"{}\"", path));
  if (!handler) return fail("a route needs a handler");
  // Remembers the path whatever its method, which is how `dispatch` tells 405 from 404.
  m_impl->routed_paths.insert(path);
  auto [it, inserted] = m_impl->routes.try_emplace({std::move(method), path}, std::move(handler));
  // An existing route is kept. `method` has been moved from by now, so the message reads it from
  // the stored key.
  if (!inserted) return fail(fmt::format("{} {} has a route already", it->first.first, path));
  return ok();
}

Status HttpServer::set_fallback(HttpHandler handler) {
  if (m_impl->started) return fail("routes are fixed once the server has started");
  m_impl->fallback = std::move(handler);
  return ok();
}

Result<std::uint16_t> HttpServer::start() {
  // The exchange lets one of several simultaneous callers through; a failure below resets the flag
  // so that `start` can be tried again.
  if (m_impl->started.exchange(true)) return fail("the server has started already");
  // Loopback only, whatever the caller wants: these servers carry tokens and local data.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), m_impl->options.port);
  boost::system::error_code ec;
  auto& acceptor = m_impl->acceptor;
  // Each step runs only if those before it succeeded, so `ec` keeps the first error for the
  // message.
  ec = open_close_on_exec(acceptor, endpoint.protocol());
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    m_impl->started = false;
    return fail(fmt::format("cannot listen on 127.0.0.1:{}: {}", m_impl->options.port, ec.message()));
  }
  // Read back from the socket because port 0 in the options lets the system choose one.
  m_impl->port = acceptor.local_endpoint().port();
  asio::co_spawn(m_impl->acceptor_strand, accept_loop(m_impl), asio::detached);
  return m_impl->port.load();
}

std::uint16_t HttpServer::port() const { return m_impl->port; }

Task<void> HttpServer::stop(std::chrono::milliseconds grace) {
  using namespace asio::experimental::awaitable_operators;
  // Keeps the state alive should the server object be destroyed during the waits.
  auto impl = m_impl;
  if (!impl->started) co_return;
  impl->begin_stop();
  auto all_ended = [&] {
    std::lock_guard lock(impl->mutex);
    return impl->connections.empty();
  };
  // An earlier `stop` may have consumed the only signal, so the table is checked before waiting
  // for one.
  if (all_ended()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, grace);
  // Whichever finishes first cancels the other; index 0 means the signal came before the grace ran
  // out.
  auto first = co_await (impl->drained.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                         timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (first.index() == 0) co_return;
  // Grace is over: drop whatever is still open, then wait for the connections to notice.
  std::vector<std::shared_ptr<ServerConnection>> open;
  {
    std::lock_guard lock(impl->mutex);
    for (auto& [id, tracked] : impl->connections) {
      if (auto connection = tracked.connection.lock()) open.push_back(std::move(connection));
    }
  }
  for (auto& connection : open) {
    asio::post(connection->stream.get_executor(), [connection] { connection->close(); });
  }
  // Connections waiting on the network end at once; a handler that is still running finishes
  // in the background and its answer is lost. Waiting for it could take forever.
  if (all_ended()) co_return;
  // A second, fixed limit: with a grace of 2 seconds the two waits together last about 2.5 seconds
  // at most.
  timer.expires_after(std::chrono::milliseconds(500));
  co_await (impl->drained.async_receive(asio::as_tuple(asio::use_awaitable)) ||
            timer.async_wait(asio::as_tuple(asio::use_awaitable)));
}

}  // namespace quorvil::core::net
