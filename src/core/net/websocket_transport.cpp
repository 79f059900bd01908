/*
 * Moves a websocket's bytes over a bare TCP socket or over TLS, the choice being made once, by the
 * factory that builds the object. The TCP socket has to be connected before async_start, and
 * websocket traffic follows once that call's handler has reported success. Both kinds build their
 * stream on the strand passed in, so I/O handlers that name no executor of their own complete
 * there. For TLS the trust settings are loaded before the stream exists, so a CA file that cannot
 * be read is reported before any connection is made.
 */
#include "core/net/websocket_transport.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "core/net/tls_trust.h"

namespace quorvil::core::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

class PlainTransport final : public WebSocketTransport {
 public:
  explicit PlainTransport(WebSocketStrand strand) : m_socket(std::move(strand)) {}

  asio::any_io_executor get_executor() override { return m_socket.get_executor(); }
  tcp::socket& socket() override { return m_socket; }
  void async_start(std::string, DoneHandler handler) override {
    // Plain TCP has nothing to negotiate, but success is still posted, so the handler never runs
    // inside the caller's own call to async_start.
    asio::post(m_socket.get_executor(),
               [handler = std::move(handler)]() mutable { std::move(handler)(boost::system::error_code{}); });
  }
  // The vector only describes the memory; the bytes it points to must stay valid until the handler
  // runs.
  void async_read_some(std::vector<asio::mutable_buffer> buffers, IoHandler handler) override {
    m_socket.async_read_some(buffers, std::move(handler));
  }
  void async_write_some(std::vector<asio::const_buffer> buffers, IoHandler handler) override {
    m_socket.async_write_some(buffers, std::move(handler));
  }
  void async_teardown(beast::role_type role, DoneHandler handler) override {
    // Bound to the socket's executor: Beast posts the completion, which needs an executor
    // the type-erased handler does not name itself.
    beast::websocket::async_teardown(role, m_socket, asio::bind_executor(m_socket.get_executor(), std::move(handler)));
  }
  void teardown(beast::role_type role, boost::system::error_code& ec) override {
    beast::websocket::teardown(role, m_socket, ec);
  }

 private:
  tcp::socket m_socket;
};

// The TLS settings of a wss connection: the system's trust store plus the optional extra CA,
// peer verification always on.
Result<std::unique_ptr<ssl::context>> make_tls_context(const WebSocketOptions& options) {
  ensure_tls_library_ready();
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  context->set_default_verify_paths(ec);
  if (ec) return fail(fmt::format("cannot load the system's trust store: {}", ec.message()));
  // An OpenSSL client does not verify by default: without this the handshake would go on whatever
  // certificate the peer showed.
  context->set_verify_mode(ssl::verify_peer, ec);
  if (ec) return fail(fmt::format("cannot require peer verification: {}", ec.message()));
  if (options.extra_ca_file) {
    auto pem = QV_TRY(load_ca_file(*options.extra_ca_file));
    QV_TRY(add_ca_certificates(context->native_handle(), pem));
  }
  return context;
}

class TlsTransport final : public WebSocketTransport {
 public:
  TlsTransport(WebSocketStrand strand, std::unique_ptr<ssl::context> context)
      : m_context(std::move(context)), m_stream(std::move(strand), *m_context) {}

  asio::any_io_executor get_executor() override { return m_stream.get_executor(); }
  // The raw socket under the TLS layer. Once the handshake has begun, data must not be read or
  // written here, as it would bypass the encryption.
  tcp::socket& socket() override { return m_stream.next_layer(); }
  void async_start(std::string host, DoneHandler handler) override {
    // The name goes out as SNI and the certificate must be valid for it.
    if (!SSL_set_tlsext_host_name(m_stream.native_handle(), host.c_str())) {
      // OpenSSL keeps its errors per thread, so the code is taken now and captured; the posted
      // handler may run on another thread.
      auto ec = boost::system::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
      asio::post(m_stream.get_executor(), [handler = std::move(handler), ec]() mutable { std::move(handler)(ec); });
      return;
    }
    // A valid chain alone would let through a certificate issued for some other name. The check
    // runs during the handshake, so it must be set first.
    m_stream.set_verify_callback(ssl::host_name_verification(host));
    m_stream.async_handshake(ssl::stream_base::client, std::move(handler));
  }
  void async_read_some(std::vector<asio::mutable_buffer> buffers, IoHandler handler) override {
    m_stream.async_read_some(buffers, std::move(handler));
  }
  void async_write_some(std::vector<asio::const_buffer> buffers, IoHandler handler) override {
    m_stream.async_write_some(buffers, std::move(handler));
  }
  void async_teardown(beast::role_type role, DoneHandler handler) override {
    // Beast's overload for TLS streams lives in beast, not beast::websocket; it shuts down the TLS
    // session and then the TCP connection.
    beast::async_teardown(role, m_stream, asio::bind_executor(m_stream.get_executor(), std::move(handler)));
  }
  void teardown(beast::role_type role, boost::system::error_code& ec) override { beast::teardown(role, m_stream, ec); }

 private:
  // Must stay declared before m_stream: members are built in this order, and the stream's
  // constructor reads *m_context.
  std::unique_ptr<ssl::context> m_context;
  ssl::stream<tcp::socket> m_stream;
};

}  // namespace

std::unique_ptr<WebSocketTransport> make_plain_transport(WebSocketStrand strand) {
  return std::make_unique<PlainTransport>(std::move(strand));
}

Result<std::unique_ptr<WebSocketTransport>> make_tls_transport(WebSocketStrand strand,
                                                               const WebSocketOptions& options) {
  auto context = QV_TRY(make_tls_context(options));
  return std::make_unique<TlsTransport>(std::move(strand), std::move(context));
}

}  // namespace quorvil::core::net
