/*
 * Supplies the session's socket and its HTTP requests from the network layer. A connector calls
 * connect_live_asr with the functions from realtime_network, which post JSON with a bearer token
 * through one shared client and open the websocket. The opened socket is wrapped so that network
 * results become the session's own outcomes and messages. Failures are returned as values, not
 * thrown by this code.
 */
#include "live_transcription/realtime_network.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "core/alarm.h"
#include "core/join_handle.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "core/net/websocket_client.h"

namespace quorvil::live_transcription {
namespace {

using capture::AudioPipelineError;
namespace net = core::net;

// The socket is shared so that a close running in its own task can hold it. The alarm holds only a
// weak reference and therefore does not prolong the connection.
class WebSocketLiveAsrSocket : public LiveAsrSocket {
 public:
  explicit WebSocketLiveAsrSocket(net::WebSocket socket)
      : m_socket(std::make_shared<net::WebSocket>(std::move(socket))),
        m_send_limit([socket = std::weak_ptr<net::WebSocket>(m_socket), timed_out = m_timed_out] {
          // The flag is set before the cancel, so a send that ends because of the cancel already
          // finds it set.
          timed_out->store(true);
          if (auto open = socket.lock()) open->cancel();
        }) {}
  ~WebSocketLiveAsrSocket() override { m_socket->cancel(); }

  // A send that outlasts its limit ends the connection, which the session drops for it
  // anyway. The limit is an alarm cleared when the send is done: a send in time, as every
  // send of a healthy connection is, wakes no thread for its limit.
  core::Task<SendOutcome> send_text(std::string text, std::chrono::milliseconds limit, std::string& error) override {
    // Clearing in a destructor covers an exception and a destroyed coroutine as well as the normal
    // return, so a limit cannot fire later and cancel a connection whose send is over.
    struct ClearWhenDone {
      core::Alarm& alarm;
      ~ClearWhenDone() { alarm.clear(); }
    };
    core::Status status;
    {
      m_send_limit.set(core::Alarm::Clock::now() + limit);
      const ClearWhenDone done{m_send_limit};
      status = co_await m_socket->send_text(std::move(text));
    }
    // Tested before the status, because a cancelled send would otherwise be reported as an
    // ordinary failure. The flag is never reset: once a limit has fired, later sends report a
    // timeout too.
    if (m_timed_out->load()) co_return SendOutcome::TimedOut;
    if (status) co_return SendOutcome::Sent;
    error = status.error().message;
    co_return SendOutcome::Failed;
  }

  core::Task<SocketMessage> receive() override {
    auto message = co_await m_socket->receive();
    if (!message) co_return SocketMessage{SocketMessage::Kind::Error, message.error().message, std::nullopt};
    switch (message->kind) {
      case net::WebSocketFrame::Text:
        co_return SocketMessage{SocketMessage::Kind::Text, std::move(message->data), std::nullopt};
      case net::WebSocketFrame::Close: {
        std::optional<std::uint16_t> code;
        // 1005 stands for a close frame that carried no code, so it is passed on as an empty
        // optional.
        if (message->close_code != 1005) code = message->close_code;
        co_return SocketMessage{SocketMessage::Kind::Close, "", code};
      }
      case net::WebSocketFrame::Binary:
        break;
    }
    co_return SocketMessage{SocketMessage::Kind::Other, "", std::nullopt};
  }

  core::Task<void> close(std::chrono::milliseconds limit) override {
    // The socket is a parameter and not a capture, so the coroutine frame owns its share even
    // after this lambda is gone.
    auto closing = [](std::shared_ptr<net::WebSocket> socket) -> core::Task<void> {
      // 1005 is "no status": the close frame goes out without a code.
      auto status = co_await socket->close(1005);
      (void)status;
    };
    auto task = core::JoinHandle<void>::spawn(closing(m_socket));
    const bool done = co_await task.wait_for(limit);
    if (!done) task.abort();
  }

 private:
  std::shared_ptr<net::WebSocket> m_socket;
  // Must stay declared before m_send_limit: members are initialized in declaration order, and the
  // alarm's callback copies this pointer.
  std::shared_ptr<std::atomic<bool>> m_timed_out = std::make_shared<std::atomic<bool>>(false);
  core::Alarm m_send_limit;
};

// One client for every token request of the process.
core::Result<std::shared_ptr<net::HttpClient>> token_client() {
  static std::mutex mutex;
  static std::shared_ptr<net::HttpClient> client;
  // Held during the build as well, so two first callers cannot create two clients. A failed build
  // is not stored, and the next request tries again.
  std::lock_guard lock(mutex);
  if (client) return client;
  net::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(3);
  options.timeout = std::chrono::seconds(8);
  auto built = net::HttpClient::build(options);
  if (!built) return std::unexpected(built.error());
  client = *built;
  return client;
}

// A JSON body with the bearer token: the token request and the usage reports.
core::Task<core::Result<TokenHttpReply>> post_with_bearer(std::string url, std::string bearer, std::string body) {
  auto client = QV_CO_TRY(token_client());
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.header("Authorization", "Bearer " + bearer);
  request.header("Content-Type", "application/json");
  request.body = std::move(body);
  auto sent = co_await client->send(std::move(request));
  auto response = QV_CO_TRY(std::move(sent));
  co_return TokenHttpReply{response.status, std::move(response.body)};
}

core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> open_websocket(RealtimeRequest request) {
  net::WebSocketOptions options;
  options.connect_timeout = request.timeout;
  for (auto& [name, value] : request.headers) options.headers.emplace_back(name, value);
  auto socket = co_await net::WebSocket::connect(request.url, std::move(options));
  if (!socket) {
    const auto& error = socket.error();
    std::string message;
    if (error.code == net::kErrorTimeout)
      message = "realtime connect timed out";
    else if (error.code == net::kErrorInvalidRequest)
      message = fmt::format("bad URL: {}", error.message);
    else
      message = fmt::format("connect: {}", error.message);
    co_return std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::AsrTransport, std::move(message)));
  }
  co_return std::shared_ptr<LiveAsrSocket>(std::make_shared<WebSocketLiveAsrSocket>(std::move(*socket)));
}

}  // namespace

// The first and last entries are the same function, since both requests are JSON posts with a
// bearer token.
LiveAsrNetwork realtime_network() { return LiveAsrNetwork{post_with_bearer, open_websocket, post_with_bearer}; }

LiveAsrConnector make_realtime_connector(LiveAsrConfig config, std::string language, std::uint32_t sample_rate) {
  // A coroutine lambda reads its captures through the closure, so the connector must outlive each
  // task it returns. RealtimeLink keeps its own in a member while connect waits.
  return [config = std::move(config), language = std::move(language),
          sample_rate]() -> core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> {
    auto connected = co_await connect_live_asr(config, language, sample_rate, realtime_network());
    auto connection = QV_CO_TRY(std::move(connected));
    co_return std::move(connection.socket);
  };
}

}  // namespace quorvil::live_transcription
