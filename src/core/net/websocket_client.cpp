#include "core/net/websocket_client.h"

#include <fmt/format.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/net/net_error.h"
#include "core/net/url.h"
#include "core/net/websocket_session.h"

namespace quorvil::core::net {

namespace asio = boost::asio;

namespace {

template <class T>
Task<Result<T>> not_connected() {
  co_return fail("the websocket is not connected", std::string(kErrorFailed));
}

// Awaits `job` run as a task of its own on the connection's strand. A cancellation of the
// awaiting task reaches the job on that strand through a signal both sides share: the
// library's own hand-over keeps only the address of a signal that the job's end frees, and a
// cancellation that crosses the job's end on another thread would then use freed memory.
template <class R, class J>
Task<R> await_on_strand(WebSocketStrand strand, J job) {
  auto signal = std::make_shared<asio::cancellation_signal>();
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot awaiting = state.slot();
  if (awaiting.is_connected()) {
    awaiting.assign([signal, strand](asio::cancellation_type type) {
      asio::post(strand, [signal, type] { signal->emit(type); });
    });
  }
  auto token = asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable);
  co_return co_await asio::co_spawn(strand, std::move(job), std::move(token));
}

// Runs `body` on the connection's strand and hands its result to the awaiting task; library
// exceptions become error values here. Not a coroutine itself (see Runtime::run_blocking).
template <class T, class F>
Task<Result<T>> on_strand(const std::shared_ptr<WebSocketSession>& impl, F body) {
  if (!impl) return not_connected<T>();
  auto job = [impl, body = std::move(body)]() mutable -> Task<Result<T>> {
    try {
      co_return co_await body(*impl);
    } catch (const std::exception& e) {
      co_return fail(e.what(), std::string(kErrorFailed));
    }
  };
  return await_on_strand<Result<T>>(impl->strand(), std::move(job));
}

}  // namespace

Task<Result<WebSocket>> WebSocket::connect(std::string url, WebSocketOptions options, Runtime& runtime) {
  const std::string shown = redact_url(url);
  auto parsed = parse_url(url);
  if (!parsed)
    co_return net_fail(fmt::format("invalid address {}: {}", shown, parsed.error().message), kErrorInvalidRequest);
  if (parsed->scheme != "ws" && parsed->scheme != "wss") {
    co_return net_fail(fmt::format("invalid address {}: not a ws or wss address", shown), kErrorInvalidRequest);
  }
  for (const auto& [name, value] : options.headers) {
    if (auto checked = check_header(name, value); !checked)
      co_return net_fail(checked.error().message, kErrorInvalidRequest);
  }
  WebSocketStrand strand = asio::make_strand(runtime.executor());
  std::shared_ptr<WebSocketSession> impl;
  if (parsed->secure()) {
    auto transport = make_tls_transport(strand, options);
    if (!transport) co_return net_fail(transport.error().message, kErrorTls);
    impl = make_websocket_session(strand, shown, std::move(*transport));
  } else {
    impl = make_websocket_session(strand, shown, make_plain_transport(strand));
  }
  // A named closure: GCC 12 copies a lambda written inside a co_await expression bytewise.
  auto open = [url = std::move(*parsed), options = std::move(options)](WebSocketSession& session) mutable {
    return session.open(std::move(url), std::move(options));
  };
  auto opened = co_await on_strand<void>(impl, std::move(open));
  if (!opened) {
    impl->cancel();
    co_return std::unexpected(opened.error());
  }
  co_return WebSocket(std::move(impl));
}

WebSocket::WebSocket(std::shared_ptr<WebSocketSession> impl) : m_impl(std::move(impl)) {}
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    cancel();
    m_impl = std::move(other.m_impl);
  }
  return *this;
}
WebSocket::~WebSocket() { cancel(); }

void WebSocket::cancel() {
  if (m_impl) m_impl->cancel();
}

Task<Status> WebSocket::send_text(std::string text) {
  return on_strand<void>(m_impl, [text = std::move(text)](WebSocketSession& session) mutable {
    return session.send(WebSocketFrame::Text, std::move(text));
  });
}

Task<Status> WebSocket::send_binary(std::string bytes) {
  return on_strand<void>(m_impl, [bytes = std::move(bytes)](WebSocketSession& session) mutable {
    return session.send(WebSocketFrame::Binary, std::move(bytes));
  });
}

Task<Status> WebSocket::ping(std::string payload) {
  return on_strand<void>(
      m_impl, [payload = std::move(payload)](WebSocketSession& session) mutable { return session.ping(std::move(payload)); });
}

void WebSocket::on_pong(std::function<void(std::string_view)> handler) {
  if (!m_impl) return;
  asio::post(m_impl->strand(),
             [impl = m_impl, handler = std::move(handler)]() mutable { impl->set_pong_handler(std::move(handler)); });
}

Task<Result<WebSocketMessage>> WebSocket::receive() {
  return on_strand<WebSocketMessage>(m_impl, [](WebSocketSession& session) { return session.receive(); });
}

Task<Status> WebSocket::close(std::uint16_t code, std::string reason) {
  return on_strand<void>(m_impl, [code, reason = std::move(reason)](WebSocketSession& session) mutable {
    return session.close(code, std::move(reason));
  });
}

}  // namespace quorvil::core::net
