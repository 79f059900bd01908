/*
 * Makes a single GET for one share and folds every outcome into either a status with an optional
 * body or one fixed code. The id and the server address are settled before a client exists, so a
 * refusal there sends nothing. A non-2xx status is an ordinary answer, not an error, which lets
 * the clean-up tell a 404 or 410 from a request that failed. A 2xx body is gathered whole by the
 * limited reader and only then parsed.
 */
#include "selfcheck/session_workflows/public_share_fetch.h"

#include <chrono>

#include "account/account_status.h"
#include "core/net/http_client.h"
#include "selfcheck/check_code.h"
#include "settings/api_keys_config.h"
#include "sharing/share_links.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

constexpr auto kPublicReadTimeout = std::chrono::seconds(20);

// The body up to the limit; a chunk past it ends the request.
core::Task<core::Result<std::string>> read_limited_body(core::net::HttpStream& reply) {
  std::string bytes;
  for (;;) {
    auto chunk = co_await reply.next();
    if (!chunk) co_return check_failure("workflows_public_get_failed");
    if (!*chunk) co_return bytes;
    // `bytes` never grows past the limit, so this unsigned subtraction cannot wrap, as a sum of
    // the two sizes in principle could. With 65,000 bytes held, a chunk of 536 still fits and one
    // of 537 ends the read.
    if ((*chunk)->size() > kPublicBodyLimit - bytes.size()) {
      reply.cancel();
      co_return check_failure("workflows_public_response_too_large");
    }
    bytes += **chunk;
  }
}

}  // namespace

core::Task<core::Result<PublicShareAnswer>> fetch_public_share(std::string share_id) {
  const auto uuid = sharing::parse_uuid(share_id);
  if (!uuid) co_return check_failure("workflows_share_invalid");
  auto base = settings::resolve_server_base_url();
  if (!base) co_return check_failure("workflows_server_unavailable");
  // The texts are compared before slashes are trimmed, so a base that differs only by a trailing
  // slash is refused too.
  if (*base != settings::product_server_base_url()) co_return check_failure("workflows_server_changed");
  core::net::HttpClientOptions options;
  options.timeout = kPublicReadTimeout;
  options.reuse_connections = false;
  auto client = core::net::HttpClient::build(options);
  if (!client) co_return check_failure("workflows_public_client_failed");
  core::net::HttpRequest request;
  // The URL carries the parsed id formatted again, not the caller's text.
  request.url = account::trim_trailing_slashes(*base) + "/api/public/shares/" + sharing::format_uuid(*uuid);
  auto opened = co_await (*client)->open_stream(std::move(request));
  if (!opened) co_return check_failure("workflows_public_get_failed");
  const int status = opened->status();
  if (status < 200 || status > 299) {
    // The body of such an answer is not read, so the stream is ended here.
    opened->cancel();
    co_return PublicShareAnswer{status, std::nullopt};
  }
  auto bytes = co_await read_limited_body(*opened);
  if (!bytes) co_return std::unexpected(bytes.error());
  auto json = core::parse_json(*bytes);
  if (!json) co_return check_failure("workflows_public_json_invalid");
  co_return PublicShareAnswer{status, std::move(*json)};
}

}  // namespace quorvil::selfcheck::session_workflows
