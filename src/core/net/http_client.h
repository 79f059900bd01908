// The outbound HTTP client: one object shared by everything that calls web services. Requests
// run on the runtime's blocking pool and callers await them; TLS is always verified against
// the system's trust store (plus, optionally, one more CA file).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client_types.h"
#include "core/net/http_types.h"
#include "core/runtime.h"

namespace quorvil::core::net {

// What one client shares between its requests; only the client's own sources see inside it.
struct HttpClientState;

class HttpStream;

// One line for a failed exchange: "{message} [timeout={} connect={} request={} body={}]",
// each flag true or false.
std::string describe_http_error(const Error& error);

// The status code, a blank and its standard reason phrase ("404 Not Found"), or
// "<unknown status code>" in place of a phrase the code has none of.
std::string status_text(int status);

class HttpClient {
 public:
  // Fails with a message naming the cause (e.g. an unreadable CA file).
  static Result<std::shared_ptr<HttpClient>> build(HttpClientOptions options = {},
                                                   Runtime& runtime = Runtime::global());
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const;

  // Any status is an answer; only failures to exchange the request are errors.
  Task<Result<HttpResponse>> send(HttpRequest request);

  // Hands each body chunk to `on_chunk` as it arrives, on a blocking-pool thread, instead of
  // collecting the body; returning false stops the request (kErrorCancelled).
  Task<Result<HttpResponse>> send_streaming(HttpRequest request, std::function<bool(std::string_view)> on_chunk);

  // Starts the request and answers once the response head has arrived; the body is then read
  // chunk by chunk from the stream.
  Task<Result<HttpStream>> open_stream(HttpRequest request);

 private:
  explicit HttpClient(std::shared_ptr<HttpClientState> impl);
  std::shared_ptr<HttpClientState> m_impl;
};

// The body of a response read as it arrives. Dropping the stream ends the request.
class HttpStream {
 public:
  struct State;

  // An empty stream (the async machinery needs one); reading it fails.
  HttpStream() = default;
  HttpStream(int status, HttpHeaders headers, std::shared_ptr<State> state);
  HttpStream(HttpStream&&) noexcept;
  HttpStream& operator=(HttpStream&&) noexcept;
  ~HttpStream();

  int status() const { return m_status; }
  const HttpHeaders& headers() const { return m_headers; }

  // The next chunk; nullopt once the body has ended; an error when the exchange failed.
  Task<Result<std::optional<std::string>>> next();
  // As next(), but gives up after `wait` with kErrorTimeout; a chunk that is already there
  // is taken first, and the stream stays usable after a timeout.
  Task<Result<std::optional<std::string>>> next(std::chrono::milliseconds wait);

  // Ends the request from any thread.
  void cancel();

 private:
  int m_status = 0;
  HttpHeaders m_headers;
  std::shared_ptr<State> m_state;
};

}  // namespace quorvil::core::net
