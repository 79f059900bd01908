// What the outbound HTTP client exchanges: a request, its response and the options a client
// is built with, and the error codes its failures carry.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "core/json.h"
#include "core/net/http_types.h"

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

}  // namespace quorvil::core::net
