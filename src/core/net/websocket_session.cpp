// One websocket connection: the opening (resolve, connect, TLS, upgrade under one deadline),
// messages, pings and the closing handshake, over either kind of transport.
#include <fmt/format.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <optional>
#include <tuple>

#include "core/net/close_on_exec_socket.h"
#include "core/net/http_client_types.h"
#include "core/net/net_error.h"
#include "core/net/websocket_session.h"
#include "core/net/websocket_transport.h"

namespace quorvil::core::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Strand = WebSocketStrand;

// A client masks what it sends, through a buffer of this size: a message that fits goes out
// in one write to the socket (the library's default of 4 KiB cuts a quarter second of live
// audio into three, each its own completion for the run time to hand over).
constexpr std::size_t kWriteBufferBytes = 64 * 1024;

bool is_tls_error(const boost::system::error_code& ec) {
  return ec.category() == asio::error::get_ssl_category() || ec == ssl::error::stream_truncated;
}

// What the opening's watchdog touches when it fires.
struct OpeningDeadline {
  explicit OpeningDeadline(Strand& strand) : resolver(strand) {}
  tcp::resolver resolver;
  bool timed_out = false;
  bool finished = false;
};

// One connection over a plain or a TLS stream. Every member is used on the strand only,
// except `m_cancelled`, which cancel() sets from any thread before it hops onto the strand.
class Session final : public WebSocketSession, public std::enable_shared_from_this<Session> {
 public:
  Session(Strand strand, std::string shown, std::unique_ptr<WebSocketTransport> transport)
      : m_strand(std::move(strand)), m_shown(std::move(shown)), m_ws(std::move(transport)), m_write_turn(m_strand) {
    m_ws.write_buffer_bytes(kWriteBufferBytes);
    m_ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong && m_on_pong) m_on_pong(std::string_view(payload.data(), payload.size()));
    });
  }

  Strand& strand() override { return m_strand; }

  void set_pong_handler(std::function<void(std::string_view)> handler) override { m_on_pong = std::move(handler); }

  void cancel() override {
    m_cancelled = true;
    std::weak_ptr<Session> weak = this->shared_from_this();
    asio::post(m_strand, [weak] {
      if (auto self = weak.lock()) self->drop();
    });
  }

  Task<Status> open(Url url, WebSocketOptions options) override {
    m_limit = options.max_message_bytes;
    if (options.cancel) {
      std::weak_ptr<Session> weak = this->shared_from_this();
      m_cancel_registration = options.cancel->on_cancel([weak] {
        if (auto self = weak.lock()) self->cancel();
      });
    }
    if (m_cancelled) co_return cancelled();

    // One deadline for every step of the opening; when it passes, the socket is closed under
    // whatever step is running.
    // The watchdog's completion may already be queued when the opening ends, so what it touches
    // lives as long as it does, never in this frame.
    auto deadline = std::make_shared<OpeningDeadline>(m_strand);
    asio::steady_timer watchdog(m_strand, options.connect_timeout);
    std::weak_ptr<Session> weak = this->shared_from_this();
    watchdog.async_wait([deadline, weak](const boost::system::error_code& ec) {
      if (ec || deadline->finished) return;
      deadline->timed_out = true;
      deadline->resolver.cancel();
      if (auto self = weak.lock()) self->drop();
    });
    auto outcome = co_await handshake(url, options, deadline->resolver);
    deadline->finished = true;
    watchdog.cancel();
    if (!outcome) {
      if (m_cancelled) co_return cancelled();
      if (deadline->timed_out) {
        co_return net_fail(
            fmt::format("connection to {} timed out after {} ms", m_shown, options.connect_timeout.count()),
            kErrorTimeout);
      }
      co_return outcome;
    }
    m_open = true;
    co_return ok();
  }

  Task<Status> send(WebSocketFrame frame, std::string data) override {
    if (auto refused = usable(); !refused) co_return refused;
    co_await take_write_turn();
    m_ws.binary(frame == WebSocketFrame::Binary);
    auto [ec, written] = co_await m_ws.async_write(asio::buffer(data), asio::as_tuple(asio::use_awaitable));
    (void)written;
    give_write_turn();
    if (ec) co_return failed(ec, "send");
    co_return ok();
  }

  Task<Status> ping(std::string payload) override {
    if (payload.size() > 125) co_return net_fail("a ping carries at most 125 bytes", kErrorInvalidRequest);
    if (auto refused = usable(); !refused) co_return refused;
    co_await take_write_turn();
    auto [ec] = co_await m_ws.async_ping(websocket::ping_data(payload.data(), payload.size()),
                                         asio::as_tuple(asio::use_awaitable));
    give_write_turn();
    if (ec) co_return failed(ec, "ping");
    co_return ok();
  }

  Task<Result<WebSocketMessage>> receive() override {
    QV_CO_TRY(usable());
    if (m_reading) co_return net_fail("another receive is already waiting", kErrorInvalidRequest);
    m_reading = true;
    beast::flat_buffer buffer;
    auto [ec, size] = co_await m_ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)size;
    m_reading = false;
    if (ec == websocket::error::closed) {
      m_closed = true;
      WebSocketMessage message;
      message.kind = WebSocketFrame::Close;
      message.close_code = static_cast<std::uint16_t>(m_ws.reason().code);
      message.close_reason = std::string(m_ws.reason().reason.data(), m_ws.reason().reason.size());
      co_return message;
    }
    if (ec) {
      m_closed = true;
      if (ec == websocket::error::message_too_big) {
        co_return net_fail(fmt::format("message from {} is larger than {} bytes", m_shown, m_limit), kErrorTooLarge);
      }
      co_return std::unexpected(failed(ec, "receive").error());
    }
    WebSocketMessage message;
    message.kind = m_ws.got_text() ? WebSocketFrame::Text : WebSocketFrame::Binary;
    message.data = beast::buffers_to_string(buffer.data());
    co_return message;
  }

  Task<Status> close(std::uint16_t code, std::string reason) override {
    if (m_cancelled) co_return cancelled();
    if (!m_open || m_closed) co_return ok();
    if (reason.size() > 123) co_return net_fail("a close reason carries at most 123 bytes", kErrorInvalidRequest);
    co_await take_write_turn();
    if (m_closed) {
      give_write_turn();
      co_return ok();
    }
    auto [ec] = co_await m_ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                                          asio::as_tuple(asio::use_awaitable));
    give_write_turn();
    m_closed = true;
    if (ec && ec != websocket::error::closed && ec != asio::error::operation_aborted) co_return failed(ec, "close");
    co_return ok();
  }

 private:
  Task<Status> handshake(const Url& url, const WebSocketOptions& options, tcp::resolver& resolver) {
    auto [resolve_ec, endpoints] =
        co_await resolver.async_resolve(url.host, std::to_string(url.port), asio::as_tuple(asio::use_awaitable));
    if (resolve_ec)
      co_return net_fail(fmt::format("cannot resolve the host of {}: {}", m_shown, resolve_ec.message()),
                         kErrorConnect);
    if (m_cancelled) co_return cancelled();
    auto& transport = m_ws.next_layer().transport();
    const auto connect_ec = co_await connect(transport.socket(), endpoints);
    if (connect_ec)
      co_return net_fail(fmt::format("cannot connect to {}: {}", m_shown, connect_ec.message()), kErrorConnect);
    if (m_cancelled) co_return cancelled();

    auto start = [&](auto token) {
      return asio::async_initiate<decltype(token), void(boost::system::error_code)>(
          [&](auto handler) { transport.async_start(url.host, DoneHandler(std::move(handler))); }, token);
    };
    auto [start_ec] = co_await start(asio::as_tuple(asio::use_awaitable));
    if (start_ec)
      co_return net_fail(fmt::format("TLS connection to {} failed: {}", m_shown, start_ec.message()), kErrorTls);

    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = options.connect_timeout;
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    m_ws.set_option(limits);
    m_ws.read_message_max(options.max_message_bytes);
    m_ws.set_option(websocket::stream_base::decorator([headers = options.headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    bool default_port = url.port == (url.secure() ? 443 : 80);
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (!default_port) host += ":" + std::to_string(url.port);
    websocket::response_type response;
    auto [upgrade_ec] = co_await m_ws.async_handshake(response, host, url.target, asio::as_tuple(asio::use_awaitable));
    if (upgrade_ec == websocket::error::upgrade_declined) {
      co_return net_fail(fmt::format("{} refused the websocket upgrade with status {}", m_shown, response.result_int()),
                         kErrorFailed);
    }
    if (upgrade_ec) co_return failed(upgrade_ec, "open");
    co_return ok();
  }

  Status usable() const {
    if (m_cancelled) return cancelled();
    if (!m_open) return net_fail(fmt::format("the websocket to {} is not open", m_shown), kErrorFailed);
    if (m_closed) return net_fail(fmt::format("the websocket to {} is closed", m_shown), kErrorFailed);
    return ok();
  }

  std::unexpected<Error> cancelled() const {
    return net_fail(fmt::format("websocket to {} was cancelled", m_shown), kErrorCancelled);
  }

  Status failed(const boost::system::error_code& ec, std::string_view what) const {
    if (m_cancelled) return cancelled();
    if (is_tls_error(ec))
      return net_fail(fmt::format("TLS connection to {} failed: {}", m_shown, ec.message()), kErrorTls);
    if (ec == beast::error::timeout)
      return net_fail(fmt::format("websocket {} to {} timed out", what, m_shown), kErrorTimeout);
    return net_fail(fmt::format("websocket {} to {} failed: {}", what, m_shown, ec.message()), kErrorFailed);
  }

  // Each address in turn until one answers, as Asio's connect over a list does, but on a socket
  // opened close-on-exec (Asio's own opening has no such option). The answer is the last
  // address's error, or the drop's when the opening was cancelled or timed out.
  Task<boost::system::error_code> connect(tcp::socket& socket, const tcp::resolver::results_type& endpoints) {
    boost::system::error_code ec = asio::error::not_found;
    for (const auto& entry : endpoints) {
      if (m_closed) co_return asio::error::operation_aborted;
      boost::system::error_code ignored;
      socket.close(ignored);
      ec = open_close_on_exec(socket, entry.endpoint().protocol());
      if (ec) continue;
      std::tie(ec) = co_await socket.async_connect(entry.endpoint(), asio::as_tuple(asio::use_awaitable));
      if (!ec) co_return ec;
    }
    co_return ec;
  }

  // Writes (messages, pings, the close frame) go out one at a time; a timer that never
  // expires serves as the queue, woken once per finished write.
  Task<void> take_write_turn() {
    while (m_writing) {
      m_write_turn.expires_at(asio::steady_timer::time_point::max());
      co_await m_write_turn.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    m_writing = true;
  }

  void give_write_turn() {
    m_writing = false;
    m_write_turn.cancel_one();
  }

  void drop() {
    m_closed = true;
    beast::error_code ignored;
    m_ws.next_layer().transport().socket().close(ignored);
  }

  Strand m_strand;
  std::string m_shown;
  // No permessage-deflate: the peers here do not need it, and leaving it out halves the
  // compile time of this code.
  websocket::stream<AnyTransportStream, false> m_ws;
  asio::steady_timer m_write_turn;
  std::function<void(std::string_view)> m_on_pong;
  std::optional<CancelToken::Registration> m_cancel_registration;
  std::atomic<bool> m_cancelled{false};
  std::size_t m_limit = 0;
  bool m_open = false;
  bool m_closed = false;
  bool m_writing = false;
  bool m_reading = false;
};

}  // namespace

std::shared_ptr<WebSocketSession> make_websocket_session(WebSocketStrand strand, std::string shown,
                                                        std::unique_ptr<WebSocketTransport> transport) {
  return std::make_shared<Session>(std::move(strand), std::move(shown), std::move(transport));
}

}  // namespace quorvil::core::net
