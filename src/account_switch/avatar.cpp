#include "account_switch/avatar.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "account/account_check.h"
#include "core/base64.h"
#include "core/net/http_client.h"
#include "core/net/url.h"
#include "core/text.h"
#include "settings/api_keys_config.h"

namespace quorvil::account_switch {
namespace {

constexpr auto kAvatarTimeout = std::chrono::seconds(10);

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

core::Status check_avatar_url(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return core::fail("bad avatar url: relative URL without a base");
  if (lower(url.substr(0, colon)) != "https") return core::fail("avatar url must be https");
  if (auto parsed = core::net::parse_url(url); !parsed) return core::fail("bad avatar url: " + parsed.error().message);
  return core::ok();
}

std::optional<std::size_t> declared_length(const core::net::HttpHeaders& headers) {
  auto value = core::net::find_header(headers, "Content-Length");
  if (!value) return std::nullopt;
  std::size_t length = 0;
  auto text = core::trim(*value);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return length;
}

core::Result<std::shared_ptr<core::net::HttpClient>> avatar_client(const account::AuthState& state) {
  core::net::HttpClientOptions options;
  if (state.http_client) options = state.http_client->options();
  options.timeout = kAvatarTimeout;
  options.max_redirects = 0;
  return core::net::HttpClient::build(options);
}

}  // namespace

std::string avatar_media_type(const std::optional<std::string>& content_type) {
  if (!content_type) return {};
  for (unsigned char c : *content_type) {
    if (!(c == '\t' || (c >= 32 && c <= 126))) return {};
  }
  return std::string(core::trim(std::string_view(*content_type).substr(0, content_type->find(';'))));
}

core::Task<core::Result<std::string>> get_avatar_data_uri(std::shared_ptr<account::AuthState> state, host::AppHandle app) {
  auto base = QV_CO_TRY(settings::resolve_server_base_url());
  auto checked = co_await account::check_auth_status(state, base, false, app);
  auto status = QV_CO_TRY(std::move(checked));
  const std::string url(core::trim(status.avatar_url().value_or("")));
  if (url.empty()) co_return core::fail("no avatar for the signed-in account");
  QV_CO_TRY(check_avatar_url(url));
  auto client = QV_CO_TRY(avatar_client(*state));
  core::net::HttpRequest request;
  request.url = url;
  auto opened = co_await client->open_stream(std::move(request));
  if (!opened) co_return std::unexpected(opened.error());
  core::net::HttpStream stream = std::move(*opened);
  if (stream.status() < 200 || stream.status() > 299) {
    co_return core::fail(fmt::format("avatar fetch returned {}", core::net::status_text(stream.status())));
  }
  const std::string media = avatar_media_type(core::net::find_header(stream.headers(), "Content-Type"));
  if (!media.starts_with("image/") || media.find(',') != std::string::npos) {
    co_return core::fail(fmt::format("avatar is not an image (content-type: {})", media));
  }
  if (auto length = declared_length(stream.headers()); length && *length > kAvatarByteCap) {
    co_return core::fail(fmt::format("avatar too large: {} bytes", *length));
  }
  std::string bytes;
  while (true) {
    auto chunk = co_await stream.next();
    if (!chunk) co_return std::unexpected(chunk.error());
    if (!*chunk) break;
    if (bytes.size() + (*chunk)->size() > kAvatarByteCap) {
      co_return core::fail(fmt::format("avatar exceeds the {} byte cap", kAvatarByteCap));
    }
    bytes += **chunk;
  }
  auto encoded = core::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  co_return fmt::format("data:{};base64,{}", media, encoded);
}

}  // namespace quorvil::account_switch
