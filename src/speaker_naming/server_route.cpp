/*
 * Splits address text into comparable parts with curl's URL parser and decides whether a route may
 * be used with a token. The configured text and the built-in address go through the same parsing,
 * so upper-case hosts or a written default port make no difference. When the parts agree,
 * check_server_route parses the configured text again, sets the route's path on it and hands out
 * the resulting address. No state is kept between calls, and each curl handle is freed by its
 * UrlHandle on every way out.
 */
#include "speaker_naming/server_route.h"

#include <memory>

#include <curl/curl.h>

#include "core/text.h"
#include "settings/api_keys_config.h"

namespace quorvil::speaker_naming {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // A part the address does not have is reported by curl as an error code, so absent and
  // unreadable parts both come back as nothing.
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  // The text belongs to curl's allocator; it is copied first and must be released with curl_free.
  curl_free(text);
  return value;
}

UrlHandle parsed_handle(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return nullptr;
  const std::string copy(text);
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return nullptr;
  return handle;
}

}  // namespace

std::optional<ServerAddress> parse_server_address(std::string_view text) {
  // Curl reads a C string and would stop at the NUL, so the rest of the text would go unparsed.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  UrlHandle handle = parsed_handle(text);
  if (!handle) return std::nullopt;
  ServerAddress address;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  // The flag fills in the scheme's port: an https address without one gives 443 and so equals the
  // same address with ":443".
  auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = url_part(handle.get(), CURLUPART_PATH);
  if (!scheme || !host || !port || !path) return std::nullopt;
  address.scheme = core::to_lower_ascii(*scheme);
  address.host = core::to_lower_ascii(*host);
  try {
    address.port = static_cast<std::uint32_t>(std::stoul(*port));
  } catch (...) {
    return std::nullopt;
  }
  address.path = std::move(*path);
  address.query = url_part(handle.get(), CURLUPART_QUERY);
  address.fragment = url_part(handle.get(), CURLUPART_FRAGMENT);
  address.user = url_part(handle.get(), CURLUPART_USER);
  address.password = url_part(handle.get(), CURLUPART_PASSWORD);
  return address;
}

bool is_product_server(std::string_view configured) {
  const auto given = parse_server_address(configured);
  const auto built_in = parse_server_address(settings::product_server_base_url());
  return given && built_in && *given == *built_in;
}

CheckedRoute check_server_route(std::string_view configured, std::string_view token, std::string_view path) {
  const auto given = parse_server_address(configured);
  if (!given) return {RouteCheck::InvalidRoute, {}};
  const auto built_in = parse_server_address(settings::product_server_base_url());
  // Curl gives the path "/" to an address without one, so a bare host passes, while the same host
  // followed by "/api" is Unavailable.
  const bool approved = built_in && given->scheme == built_in->scheme && given->host == built_in->host &&
                        given->port == built_in->port && given->path == "/" && !given->query && !given->fragment &&
                        !given->user && !given->password && !core::trim(token).empty();
  if (!approved) return {RouteCheck::Unavailable, {}};
  // Only the path is replaced on this second parse, so scheme, host and port stay the ones just
  // compared.
  UrlHandle handle = parsed_handle(configured);
  const std::string route_path(path);
  if (!handle || curl_url_set(handle.get(), CURLUPART_PATH, route_path.c_str(), 0) != CURLUE_OK) {
    return {RouteCheck::InvalidRoute, {}};
  }
  auto url = url_part(handle.get(), CURLUPART_URL);
  if (!url) return {RouteCheck::InvalidRoute, {}};
  return {RouteCheck::Approved, std::move(*url)};
}

}  // namespace quorvil::speaker_naming
