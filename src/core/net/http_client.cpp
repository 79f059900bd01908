#include "core/net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/net/curl_transfer.h"
#include "core/net/tls_trust.h"

namespace quorvil::core::net {

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::json(const Json& value) {
  body = to_compact_json(value);
  if (!find_header(headers, "Content-Type")) headers.emplace_back("Content-Type", "application/json");
  return *this;
}

Result<Json> HttpResponse::json() const {
  auto parsed = parse_json(body);
  if (!parsed) return fail(fmt::format("invalid JSON in the response (status {}): {}", status, parsed.error().message));
  return parsed;
}

Result<std::shared_ptr<HttpClient>> HttpClient::build(HttpClientOptions options, Runtime& runtime) {
  QV_TRY(ensure_curl_ready());
  if (options.timeout.count() < 0 || options.connect_timeout.count() < 0 || options.max_redirects < 0) {
    return fail("HTTP client limits must not be negative");
  }
  auto impl = std::make_shared<Impl>();
  impl->runtime = &runtime;
  if (options.extra_ca_file) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->ssl_version || std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos) {
      return fail("an extra CA file needs libcurl built with OpenSSL");
    }
    impl->extra_ca_pem = QV_TRY(load_ca_file(*options.extra_ca_file));
  }
  impl->options = std::move(options);
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const { return m_impl->options; }

// The jobs are named locals, not temporaries inside the co_await expression: GCC 12 mishandles
// the lifetime of such temporaries in coroutines.
Task<Result<HttpResponse>> HttpClient::send(HttpRequest request) {
  auto impl = m_impl;
  auto job = [impl, request = std::move(request)]() mutable {
    TransferHooks hooks;
    CancelToken cancel = request.cancel.value_or(CancelToken{});
    return perform_transfer(*impl, request, cancel, hooks);
  };
  if (impl->options.own_threads) co_return co_await impl->runtime->run_on_own_thread(std::move(job));
  co_return co_await impl->runtime->run_blocking(std::move(job));
}

Task<Result<HttpResponse>> HttpClient::send_streaming(HttpRequest request,
                                                      std::function<bool(std::string_view)> on_chunk) {
  auto impl = m_impl;
  auto job = [impl, request = std::move(request), on_chunk = std::move(on_chunk)]() mutable {
    TransferHooks hooks;
    hooks.on_chunk = on_chunk ? std::move(on_chunk) : [](std::string_view) { return true; };
    CancelToken cancel = request.cancel.value_or(CancelToken{});
    return perform_transfer(*impl, request, cancel, hooks);
  };
  if (impl->options.own_threads) co_return co_await impl->runtime->run_on_own_thread(std::move(job));
  co_return co_await impl->runtime->run_blocking(std::move(job));
}

}  // namespace quorvil::core::net
