// Web addresses as the network layer needs them: split into parts, percent-decoded query
// values, and a form safe to put into messages and logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvil::core::net {

struct Url {
  std::string scheme;      // lower case: "http", "https", "ws", "wss"
  std::string host;        // without brackets for IPv6 literals
  std::uint16_t port = 0;  // the scheme's default when the address names none
  std::string target;      // path and query, at least "/"
  bool secure() const { return scheme == "https" || scheme == "wss"; }
};

// Accepts http, https, ws and wss addresses with a host; user information is refused (it
// would end up in logs and in messages).
Result<Url> parse_url(std::string_view text);

// Whether both texts are addresses parse_url accepts, with the same scheme, host (letter case
// aside) and port: the one origin a credential issued by one of them may go to.
bool same_origin(std::string_view a, std::string_view b);

// The address without user information, query and fragment: query strings often carry keys
// and tokens, so messages and logs name only scheme, host, port and path.
std::string redact_url(std::string_view text);

// Whether the text names an http:// or https:// address, by its scheme alone.
bool is_web_address(std::string_view text);

// What '+' decodes to: itself, or a space (as in form-encoded queries).
enum class PlusSign { Literal, Space };

// Decodes %XX escapes (and '+' as `plus` says); nullopt on a broken escape.
std::optional<std::string> percent_decode(std::string_view text, PlusSign plus);

// A value of a form-encoded query: a space becomes "+", every byte other than an ASCII letter,
// digit, "*", "-", "." or "_" a %XX escape.
std::string form_urlencode(std::string_view text);

// Splits "a=1&b=x%20y" into decoded pairs; pieces that do not decode are skipped.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

}  // namespace quorvil::core::net
