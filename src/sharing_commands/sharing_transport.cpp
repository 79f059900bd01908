/*
 * Turns a prepared method, path and optional body into one HTTP exchange with the configured
 * server and reduces the outcome to a JSON value or a single error line. send_sharing_request
 * gathers the token and the base address, opens the stream and moves it into
 * read_sharing_response, which owns it until the body is read. check_expected_user stands apart:
 * the sender does not call it, so a caller acting for a named account has to run it first.
 */
#include "sharing_commands/sharing_transport.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "account/account_status.h"
#include "core/json_depth.h"
#include "host/check_seam.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"

namespace quorvil::sharing_commands {
namespace {

// The number must fill the header to its last character. "12 ", "12, 12" or a value beyond 64 bits
// counts as no declared length, and the reader then relies on counting bytes.
std::optional<std::uint64_t> declared_length(const core::net::HttpStream& reply) {
  auto header = core::net::find_header(reply.headers(), "Content-Length");
  if (!header) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), length);
  if (error != std::errc() || end != header->data() + header->size()) return std::nullopt;
  return length;
}

}  // namespace

core::Status check_expected_user(std::int64_t expected_user_id) {
  auto active = storage::active_account_scope();
  if (expected_user_id < 1 || !active || *active != expected_user_id) return core::fail(std::string(kAccountChanged));
  return core::ok();
}

core::Result<std::string> sharing_server_base() {
  auto base = QV_TRY(settings::resolve_server_base_url());
  return account::trim_trailing_slashes(base);
}

core::Task<core::Result<core::Json>> send_sharing_request(const account::AuthState& state, std::string method,
                                                          std::string path, std::optional<core::Json> body) {
  if (!state.token_store || !state.http_client) co_return core::fail(std::string(kSignInToShare));
  auto token = QV_CO_TRY(state.token_store->load());
  if (!token) co_return core::fail(std::string(kSignInToShare));
  auto base = QV_CO_TRY(sharing_server_base());
  core::net::HttpRequest request;
  request.method = std::move(method);
  request.url = base + path;
  request.header("Authorization", "Bearer " + *token);
  if (body) {
    std::string text = core::to_compact_json(*body);
    // Measured on the serialized text, not the JSON tree; exactly 4,194,304 bytes still pass.
    if (text.size() > kMaxRequestBytes) co_return core::fail(std::string(kSharedContentTooLarge));
    request.body = std::move(text);
    request.header("Content-Type", "application/json");
  }
  auto opened = co_await state.http_client->open_stream(std::move(request));
  if (!opened) co_return core::fail(std::string(kUnreachable));
  // A check may watch the status of every sharing reply.
  host::check_seam().observe_sharing_reply(opened->status());
  co_return co_await read_sharing_response(std::move(*opened));
}

core::Task<core::Result<core::Json>> read_sharing_response(core::net::HttpStream reply) {
  const int status = reply.status();
  if (status == 204) co_return core::Json(nullptr);
  auto length = declared_length(reply);
  if (length && *length > kMaxResponseBytes) co_return core::fail(std::string(kResponseTooLarge));
  std::string body;
  // Reserving is bounded because a larger declared length has already been refused.
  if (length) body.reserve(*length);
  while (true) {
    auto chunk = co_await reply.next();
    if (!chunk) co_return core::fail(std::string(kUnreadable));
    if (!*chunk) break;
    // Counted before appending, so the buffer never passes the limit even when the length was
    // absent or declared too small.
    if (body.size() + (*chunk)->size() > kMaxResponseBytes) co_return core::fail(std::string(kResponseTooLarge));
    body += **chunk;
  }
  // Parsed before the status is judged, because a refusal carries its reason in the body. An HTML
  // page sent with status 502 therefore ends as kInvalidResponse, not kRequestFailed.
  auto value = core::parse_json_bounded_or_discarded<core::Json>(body);
  if (value.is_discarded()) co_return core::fail(std::string(kInvalidResponse));
  if (status >= 200 && status < 300) co_return value;
  if (value.is_object()) {
    auto error = value.find("error");
    if (error != value.end() && error->is_string()) co_return core::fail(error->get<std::string>());
  }
  co_return core::fail(std::string(kRequestFailed));
}

}  // namespace quorvil::sharing_commands
