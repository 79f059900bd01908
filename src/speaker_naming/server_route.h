// The product server's addresses as the speaker naming checks them before any token is sent:
// parsed with curl's URL parser, compared with the built-in address part by part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::speaker_naming {

struct ServerAddress {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::uint32_t port = 0;  // the scheme's default when none is given
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::optional<std::string> user;
  std::optional<std::string> password;
  friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// Nothing when the text is no absolute address.
std::optional<ServerAddress> parse_server_address(std::string_view text);

// The configured address names the built-in product server exactly.
bool is_product_server(std::string_view configured);

enum class RouteCheck { Approved, InvalidRoute, Unavailable };

struct CheckedRoute {
  RouteCheck check = RouteCheck::InvalidRoute;
  std::string url;  // the route's address when approved
};

// The route `path` under the configured address: it must parse (else InvalidRoute), name the
// built-in server's scheme, host and port with the path "/" and no query, fragment, user or
// password, and the token must not be blank (else Unavailable).
CheckedRoute check_server_route(std::string_view configured, std::string_view token, std::string_view path);

}  // namespace quorvil::speaker_naming
