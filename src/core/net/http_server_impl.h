// Inside the HTTP server: the shared state of one server and of each connection. Only the
// server's own source files include this header.
#pragma once

#include <atomic>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <map>
#include <mutex>
#include <set>

#include "core/net/http_server_types.h"
#include "core/net/http_types.h"
#include "core/runtime.h"

namespace quorvil::core::net {

using ConnectionStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// One accepted connection. Its members are used on its strand only.
struct ServerConnection {
  explicit ServerConnection(boost::asio::ip::tcp::socket socket) : stream(std::move(socket)) {}

  boost::beast::tcp_stream stream;
  HttpPeer peer;
  bool busy = false;            // a request is being read past its head, handled or answered
  // Between exchanges, as the acceptor sees it when it makes room for a new connection: from
  // the accept until a head has arrived, and again once its answer is being written.
  std::atomic<bool> idle{true};
  bool stop_requested = false;  // end after the exchange in progress
  bool lingering = false;       // answered with an error, draining before the close

  void close();
};

struct HttpServerState : std::enable_shared_from_this<HttpServerState> {
  HttpServerState(HttpServerOptions options, Runtime& runtime);

  HttpServerOptions options;
  Runtime* runtime;
  ConnectionStrand acceptor_strand;
  boost::asio::ip::tcp::acceptor acceptor;
  std::atomic<std::uint16_t> port{0};
  std::atomic<bool> started{false};

  std::map<std::pair<std::string, std::string>, HttpHandler> routes;  // (method, path)
  std::set<std::string> routed_paths;
  HttpHandler fallback;

  std::mutex mutex;  // guards what follows
  bool stopping = false;
  std::uint64_t next_id = 1;
  struct Tracked {
    std::weak_ptr<ServerConnection> connection;
    bool evicted = false;  // told to close to make room, not yet ended
  };
  // By id, so in the order they were accepted.
  std::map<std::uint64_t, Tracked> connections;
  std::size_t evicted = 0;
  // Rings when the last connection has ended after stopping began.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> drained;

  // The answer to one request: its route, the fallback, or 404/405.
  Task<HttpServerResponse> dispatch(HttpServerRequest request);
  void begin_stop();
  // Under `mutex`, with the connections at the bound: the oldest idle one, now marked as
  // evicted; none when every connection is in an exchange.
  std::shared_ptr<ServerConnection> evict_oldest_idle();
  void connection_ended(std::uint64_t id);
};

// Serves one connection until it closes; `id` is its entry in the server's table.
Task<void> serve_connection(std::shared_ptr<HttpServerState> server, std::shared_ptr<ServerConnection> connection,
                            std::uint64_t id);

}  // namespace quorvil::core::net
