// One connection of the HTTP server: requests are read and answered in turn until the
// client or the server ends the connection. Faulty requests get their error status and end
// the connection; nothing a client sends can stop the server.
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/net/http_server_impl.h"

namespace quorvil::core::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kHttpServerConnectionLog = "quorvil::core::net::http_server";
constexpr auto kErrorReplyWindow = std::chrono::seconds(2);

bool is_quiet_end(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
         ec == asio::error::connection_reset || ec == beast::error::timeout || ec == asio::error::bad_descriptor;
}

HttpServerRequest to_request(const http::request<http::string_body>& message) {
  HttpServerRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = message.body();
  return request;
}

// Writes `response` and tells whether the connection may serve another request.
Task<bool> write_response(ServerConnection& connection, HttpServerResponse response, bool keep_alive) {
  http::response<http::string_body> message;
  message.version(11);
  // A handler's impossible status is its bug; the client gets a plain server error.
  const bool valid_status = response.status >= 100 && response.status <= 599;
  message.result(static_cast<unsigned>(valid_status ? response.status : 500));
  for (const auto& [name, value] : response.headers) {
    if (check_header(name, value)) message.insert(name, value);
  }
  message.body() = std::move(response.body);
  message.keep_alive(keep_alive);
  message.prepare_payload();
  auto [ec, written] = co_await http::async_write(connection.stream, message, asio::as_tuple(asio::use_awaitable));
  (void)written;
  co_return !ec && keep_alive;
}

// Answers a request that cannot be served, then closes after reading what the client still
// sends for a short while: closing with unread data would reset the connection and the
// client might never see the answer.
Task<void> refuse(ServerConnection& connection, HttpServerResponse answer) {
  co_await write_response(connection, std::move(answer), false);
  beast::error_code ignored;
  connection.lingering = true;
  connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  connection.stream.expires_after(kErrorReplyWindow);
  std::string sink(16384, '\0');
  while (true) {
    auto [ec, got] = co_await connection.stream.async_read_some(asio::buffer(sink.data(), sink.size()),
                                                                asio::as_tuple(asio::use_awaitable));
    (void)got;
    if (ec) break;
  }
}

Task<void> refuse(ServerConnection& connection, int status, std::string_view error) {
  auto answer = HttpServerResponse::json(status, Json{{"error", error}});
  co_await refuse(connection, std::move(answer));
}

HttpServerResponse refused_body(const HttpServerOptions& options, int status, std::string_view error) {
  if (options.refused_body) return options.refused_body();
  return HttpServerResponse::json(status, Json{{"error", error}});
}

HttpServerResponse oversized(const HttpServerOptions& options) {
  return refused_body(options, 413, "request body too large");
}

// The admission's view of a request whose head alone has been read.
HttpServerRequest head_of(const http::request_parser<http::string_body>& parser) {
  http::request<http::string_body> head;
  head.method_string(parser.get().method_string());
  head.target(parser.get().target());
  head.version(parser.get().version());
  for (const auto& field : parser.get()) head.insert(field.name_string(), field.value());
  return to_request(head);
}

}  // namespace

Task<void> serve_connection(std::shared_ptr<HttpServerState> server, std::shared_ptr<ServerConnection> connection,
                            std::uint64_t id) {
  // However this ends (even by an exception), the server stops counting the connection.
  struct Ended {
    HttpServerState& server;
    ServerConnection& connection;
    std::uint64_t id;
    ~Ended() {
      connection.close();
      server.connection_ended(id);
    }
  } ended{*server, *connection, id};
  auto& stream = connection->stream;
  const auto& options = server->options;
  beast::flat_buffer buffer;
  // A new connection has a short while for its first head; an answered one may then pause.
  auto head_wait = std::min(options.head_timeout, options.idle_timeout);
  while (!connection->stop_requested) {
    http::request_parser<http::string_body> parser;
    // With an admission, a declared length is judged only after the admission saw the head.
    if (options.admit) {
      parser.body_limit(boost::none);
    } else {
      parser.body_limit(options.max_body_bytes);
    }
    connection->busy = false;
    stream.expires_after(head_wait);
    head_wait = options.idle_timeout;
    auto [head_ec, head_size] =
        co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    (void)head_size;
    connection->idle = false;
    connection->busy = true;
    if (head_ec) {
      if (is_quiet_end(head_ec)) break;
      if (head_ec == http::error::body_limit) {
        co_await refuse(*connection, oversized(options));
      } else if (head_ec == http::error::header_limit) {
        co_await refuse(*connection, 431, "request header too large");
      } else {
        core::log::debug(kHttpServerConnectionLog, "malformed request", {{"error", head_ec.message()}});
        co_await refuse(*connection, 400, "malformed request");
      }
      break;
    }
    HttpAdmissionHold hold;
    if (options.admit) {
      auto admitted = options.admit(connection->peer, head_of(parser));
      if (!admitted) {
        co_await refuse(*connection, std::move(admitted.error()));
        break;
      }
      hold = std::move(*admitted);
      const auto declared = parser.content_length();
      if (declared && *declared > options.max_body_bytes) {
        co_await refuse(*connection, oversized(options));
        break;
      }
      parser.body_limit(options.max_body_bytes);
    }
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ec, n] =
          co_await asio::async_write(stream.socket(), asio::buffer(kContinue), asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (ec) break;
    }
    auto [body_ec, body_size] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    (void)body_size;
    if (body_ec) {
      if (body_ec == http::error::body_limit) {
        co_await refuse(*connection, oversized(options));
      } else if (!is_quiet_end(body_ec)) {
        co_await refuse(*connection, refused_body(options, 400, "malformed request"));
      }
      break;
    }
    auto request = to_request(parser.get());
    const bool client_keeps = parser.get().keep_alive();
    stream.expires_never();
    auto response = co_await server->dispatch(std::move(request));
    bool keep = client_keeps && !connection->stop_requested;
    {
      std::lock_guard lock(server->mutex);
      keep = keep && !server->stopping;
    }
    stream.expires_after(server->options.idle_timeout);
    connection->idle = true;
    const bool kept = co_await write_response(*connection, std::move(response), keep);
    hold.reset();
    if (!kept) break;
  }
}

}  // namespace quorvil::core::net
