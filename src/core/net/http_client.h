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
#include "core/net/http_types.h"
#include "core/runtime.h"

namespace quorvil::core::net {

// Error codes the client sets on `Error::code`, for callers that react to the kind of failure.
inline constexpr std::string_view kErrorTimeout = "net:timeout";
inline constexpr std::string_view kErrorCancelled = "net:cancelled";
inline constexpr std::string_view kErrorConnect = "net:connect";
inline constexpr std::string_view kErrorTls = "net:tls";
inline constexpr std::string_view kErrorRedirects = "net:redirects";
inline constexpr std::string_view kErrorInvalidRequest = "net:invalid_request";
inline constexpr std::string_view kErrorIo = "net:io";
inline constexpr std::string_view kErrorFailed = "net:failed";

struct MultipartPart {
  std::string name;
  std::string data;                           // the content, unless `file` is set
  std::optional<std::filesystem::path> file;  // read from disk while sending
  std::optional<std::string> filename;        // defaults to the file's name for file parts
  std::optional<std::string> content_type;
};

// Which redirects a request follows (never more than the client's max_redirects).
enum class RedirectPolicy {
  Any,
  // Only those to the request's own origin (scheme, host and port): a redirect elsewhere
  // ends the request with kErrorRedirects before anything is sent there.
  SameOrigin,
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  // At most one kind of body.
  std::optional<std::string> body;                 // bytes as they are
  std::optional<std::filesystem::path> body_file;  // streamed from disk
  std::vector<MultipartPart> multipart;            // a multipart/form-data upload
  // Override the client's limits; zero means no limit. The total limit covers the whole
  // exchange, body included, so long-lived streams usually ask for zero.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Raising this token from any task ends the request with kErrorCancelled.
  std::optional<CancelToken> cancel;
  RedirectPolicy redirects = RedirectPolicy::Any;

  HttpRequest& header(std::string name, std::string value);
  // Sets the body to the compact JSON text and the content type to application/json.
  HttpRequest& json(const Json& value);
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // of the final response, after redirects
  std::string body;     // empty in the streaming modes

  bool success() const { return status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  Result<Json> json() const;
};

struct HttpClientOptions {
  std::chrono::milliseconds timeout{0};  // whole request; zero means none
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  int max_redirects = 10;  // zero answers a redirect with the 3xx response itself
  // A CA certificate file (PEM) trusted in addition to the system's trust store.
  std::optional<std::filesystem::path> extra_ca_file;
  // False: no proxy at all, neither the proxy variables of the environment nor any other.
  bool use_proxy = true;
  // False: every request opens its own connection and closes it when it ends.
  bool reuse_connections = true;
  // True: every request runs on a thread of its own instead of the run time's blocking pool,
  // for clients whose requests may stay open for minutes (they would starve the pool).
  bool own_threads = false;
};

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

  struct Impl;

 private:
  explicit HttpClient(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> m_impl;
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
