// Inside the websocket client: the byte stream under a websocket, plain TCP or TLS, behind one
// interface. Beast's websocket code is then compiled once, for this stream only, instead of
// once per kind of stream (it is the slowest code of the program to compile). Only the
// client's own source files include this header.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/net/websocket_types.h"

namespace quorvil::core::net {

using WebSocketStrand = boost::asio::strand<boost::asio::io_context::executor_type>;
using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
using DoneHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

class WebSocketTransport {
 public:
  virtual ~WebSocketTransport() = default;
  virtual boost::asio::any_io_executor get_executor() = 0;
  // The TCP socket at the bottom, for connecting and for dropping the connection.
  virtual boost::asio::ip::tcp::socket& socket() = 0;
  // After the TCP connection: the TLS handshake for `host` (nothing for plain TCP).
  virtual void async_start(std::string host, DoneHandler handler) = 0;
  virtual void async_read_some(std::vector<boost::asio::mutable_buffer> buffers, IoHandler handler) = 0;
  virtual void async_write_some(std::vector<boost::asio::const_buffer> buffers, IoHandler handler) = 0;
  virtual void async_teardown(boost::beast::role_type role, DoneHandler handler) = 0;
  virtual void teardown(boost::beast::role_type role, boost::system::error_code& ec) = 0;
};

std::unique_ptr<WebSocketTransport> make_plain_transport(WebSocketStrand strand);
// Fails when the trust settings (system store, extra CA file) cannot be loaded.
Result<std::unique_ptr<WebSocketTransport>> make_tls_transport(WebSocketStrand strand, const WebSocketOptions& options);

// The stream Beast's websocket runs over.
class AnyTransportStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  explicit AnyTransportStream(std::unique_ptr<WebSocketTransport> transport) : m_transport(std::move(transport)) {}

  executor_type get_executor() { return m_transport->get_executor(); }
  WebSocketTransport& transport() { return *m_transport; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, std::vector<boost::asio::mutable_buffer> pieces) {
          m_transport->async_read_some(std::move(pieces), IoHandler(std::move(handler)));
        },
        token,
        std::vector<boost::asio::mutable_buffer>(boost::asio::buffer_sequence_begin(buffers),
                                                 boost::asio::buffer_sequence_end(buffers)));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, std::vector<boost::asio::const_buffer> pieces) {
          m_transport->async_write_some(std::move(pieces), IoHandler(std::move(handler)));
        },
        token,
        std::vector<boost::asio::const_buffer>(boost::asio::buffer_sequence_begin(buffers),
                                               boost::asio::buffer_sequence_end(buffers)));
  }

 private:
  std::unique_ptr<WebSocketTransport> m_transport;
};

// Found by Beast through argument-dependent lookup when it drops or closes a connection.
inline void beast_close_socket(AnyTransportStream& stream) {
  boost::system::error_code ignored;
  stream.transport().socket().close(ignored);
}

inline void teardown(boost::beast::role_type role, AnyTransportStream& stream, boost::system::error_code& ec) {
  stream.transport().teardown(role, ec);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, AnyTransportStream& stream, Handler&& handler) {
  stream.transport().async_teardown(role, DoneHandler(std::forward<Handler>(handler)));
}

}  // namespace quorvil::core::net
