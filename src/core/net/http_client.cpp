/*
 * Hands each HTTP request to the runtime as a blocking job and lets a coroutine await the result.
 * `build` checks the options and loads the extra CA text once; later requests share that state
 * through a shared pointer, which each job copies so that the state outlives a client dropped in
 * the middle of a transfer. Both send methods settle the cancel token, tie the task's abort to it,
 * then run perform_transfer on a pool thread or a thread of its own. The last part turns errors
 * and status codes into text.
 */
#include "core/net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/net/curl_transfer.h"
#include "core/net/tls_trust.h"

namespace quorvil::core::net {

// Zero passes the checks, since it means no limit for the times and no redirect followed for the
// count. The runtime is kept as a bare pointer, so it must outlive the client and its running
// requests.
Result<std::shared_ptr<HttpClient>> HttpClient::build(HttpClientOptions options, Runtime& runtime) {
  QV_TRY(ensure_curl_ready());
  if (options.timeout.count() < 0 || options.connect_timeout.count() < 0 || options.max_redirects < 0) {
    return fail("HTTP client limits must not be negative");
  }
  auto impl = std::make_shared<HttpClientState>();
  impl->runtime = &runtime;
  if (options.extra_ca_file) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The extra CA is accepted only when libcurl reports OpenSSL as its TLS library; with another
    // one the build fails here, before the file is read.
    if (!info || !info->ssl_version || std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos) {
      return fail("an extra CA file needs libcurl built with OpenSSL");
    }
    impl->extra_ca_pem = QV_TRY(load_ca_file(*options.extra_ca_file));
  }
  impl->options = std::move(options);
  // std::make_shared could not call the private constructor.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::shared_ptr<HttpClientState> impl) : m_impl(std::move(impl)) {}

HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const { return m_impl->options; }

namespace {

// The awaiting task's abort cancels its transfer. The transfer runs as work that cannot be
// interrupted, and the task ends only once it returns: without this, a task aborted while a
// server holds its answer (an upload waiting for its transcription, say) would wait for that
// answer, and with it whatever waits for the task, such as the application's end.
class AbortCancels {
 public:
  // A task without a connected cancellation slot leaves the guard idle. The handler holds its own
  // copy of the token, so it does not depend on the argument's lifetime.
  AbortCancels(boost::asio::cancellation_slot slot, const CancelToken& cancel) : m_slot(slot) {
    if (!m_slot.is_connected()) return;
    m_slot.assign([cancel](boost::asio::cancellation_type type) {
      if (type != boost::asio::cancellation_type::none) cancel.cancel();
    });
  }
  // A copy's destructor would clear the handler the original still needs.
  AbortCancels(const AbortCancels&) = delete;
  AbortCancels& operator=(const AbortCancels&) = delete;
  // Takes the handler off once the transfer is over, so a later abort of the task cannot raise a
  // token the caller may share with other work.
  ~AbortCancels() {
    if (m_slot.is_connected()) m_slot.clear();
  }

 private:
  boost::asio::cancellation_slot m_slot;
};

// The request's cancel token, its own or a new one set on it.
CancelToken take_cancel_token(HttpRequest& request) {
  // The token is written back so that the request and the abort guard use the same one. A caller's
  // own token is kept, so either side can end the transfer.
  const CancelToken cancel = request.cancel.value_or(CancelToken{});
  request.cancel = cancel;
  return cancel;
}

}  // namespace

// The jobs are named locals, not temporaries inside the co_await expression: GCC 12 mishandles
// the lifetime of such temporaries in coroutines.
Task<Result<HttpResponse>> HttpClient::send(HttpRequest request) {
  auto impl = m_impl;
  // Must come before the request is moved into the job.
  const CancelToken cancel = take_cancel_token(request);
  const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  // Lives in the coroutine frame until the awaited job has returned, so the handler stays in place
  // for the whole wait.
  const AbortCancels aborts(state.slot(), cancel);
  auto job = [impl, request = std::move(request), cancel]() mutable {
    // With no hook set, the body is collected in the response.
    TransferHooks hooks;
    return perform_transfer(*impl, request, cancel, hooks);
  };
  if (impl->options.own_threads) co_return co_await impl->runtime->run_on_own_thread(std::move(job));
  co_return co_await impl->runtime->run_blocking(std::move(job));
}

Task<Result<HttpResponse>> HttpClient::send_streaming(HttpRequest request,
                                                      std::function<bool(std::string_view)> on_chunk) {
  auto impl = m_impl;
  const CancelToken cancel = take_cancel_token(request);
  const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  const AbortCancels aborts(state.slot(), cancel);
  auto job = [impl, request = std::move(request), on_chunk = std::move(on_chunk), cancel]() mutable {
    TransferHooks hooks;
    // An empty callback is replaced by one that accepts and drops each chunk; with the hook left
    // unset, the body would be collected in the response instead.
    hooks.on_chunk = on_chunk ? std::move(on_chunk) : [](std::string_view) { return true; };
    return perform_transfer(*impl, request, cancel, hooks);
  };
  if (impl->options.own_threads) co_return co_await impl->runtime->run_on_own_thread(std::move(job));
  co_return co_await impl->runtime->run_blocking(std::move(job));
}

}  // namespace quorvil::core::net

namespace quorvil::core::net {
namespace {

// The phrases are literals, so the returned view stays valid. A code not listed, such as 299, gets
// the placeholder.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace

// The flags overlap: kErrorConnect sets connect and request, kErrorTls only request, kErrorIo only
// body. A code such as kErrorCancelled leaves all four false.
std::string describe_http_error(const Error& error) {
  const bool timeout = error.code == kErrorTimeout;
  const bool connect = error.code == kErrorConnect;
  const bool request = connect || error.code == kErrorTls || error.code == kErrorInvalidRequest;
  return fmt::format("{} [timeout={} connect={} request={} body={}]", error.message, timeout, connect, request,
                     error.code == kErrorIo);
}

std::string status_text(int status) { return fmt::format("{} {}", status, reason_phrase(status)); }

}  // namespace quorvil::core::net
