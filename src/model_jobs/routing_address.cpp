/*
 * Checks the server address that requests are built on and derives the account key from it.
 * normalize_routing_base trims the text, splits off scheme and authority, and applies the rules to
 * lower-case copies, while the caller gets the trimmed text in its own spelling. The key is meant
 * to be made from that trimmed base, so that endings such as "/v1/" do not split one account into
 * two.
 */
#include "model_jobs/routing_address.h"

#include <algorithm>
#include <cctype>

#include "core/sha256.h"

namespace quorvil::model_jobs {
namespace {

std::string_view trim_routing_suffixes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  while (text.ends_with("/v1")) {
    text.remove_suffix(3);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  }
  return text;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Authority {
  std::string host;  // lower case; IPv6 literals keep their brackets
  bool has_user = false;
};

core::Result<Authority> read_authority(std::string_view authority) {
  Authority out;
  if (authority.find('@') != std::string_view::npos) out.has_user = true;
  // The host starts after the last '@', so in "a@b@host" it is "host" and not part of the user
  // text.
  std::string_view host_port = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  std::string_view host;
  std::string_view port;
  if (host_port.starts_with('[')) {
    const auto close = host_port.find(']');
    if (close == std::string_view::npos) return core::fail(std::string(kInvalidRoutingAddress));
    host = host_port.substr(0, close + 1);
    std::string_view rest = host_port.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return core::fail(std::string(kInvalidRoutingAddress));
      port = rest.substr(1);
    }
  } else {
    // An IPv6 address without brackets does not pass: "::1" gives an empty host, and "fe80::1"
    // gives the port ":1", which is not all digits.
    const auto colon = host_port.find(':');
    host = host_port.substr(0, colon);
    if (colon != std::string_view::npos) port = host_port.substr(colon + 1);
  }
  if (host.empty() || host == "[]") return core::fail(std::string(kInvalidRoutingAddress));
  // The digit and length tests must come before stoul, which could otherwise throw. 65535 passes,
  // 65536 does not, and an empty port as in "host:" is accepted.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
      port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) {
    return core::fail(std::string(kInvalidRoutingAddress));
  }
  for (char c : host) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\\' || c == '%' || c == '<' || c == '>')
      return core::fail(std::string(kInvalidRoutingAddress));
  }
  out.host = lower_ascii(host);
  return out;
}

}  // namespace

core::Result<std::string> normalize_routing_base(std::string_view address) {
  const std::string_view trimmed = trim_routing_suffixes(address);
  const auto separator = trimmed.find("://");
  if (separator == std::string_view::npos || !valid_scheme(trimmed.substr(0, separator))) {
    return core::fail(std::string(kInvalidRoutingAddress));
  }
  const std::string scheme = lower_ascii(trimmed.substr(0, separator));
  const std::string_view rest = trimmed.substr(separator + 3);
  // Ends the authority at '?' and '#' as well as '/', so a query directly after the host is not
  // read as part of it.
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view after = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  auto authority = read_authority(rest.substr(0, authority_end));
  if (!authority) return std::unexpected(authority.error());
  const bool local = authority->host == "localhost" || authority->host == "127.0.0.1" || authority->host == "[::1]";
  if (!(scheme == "https" || (scheme == "http" && local))) return core::fail(std::string(kRoutingRequiresHttps));
  // A path is allowed and stays in the base; only '?' and '#' after the authority are refused.
  if (authority->has_user || after.find_first_of("?#") != std::string_view::npos) {
    return core::fail(std::string(kInvalidRoutingAddress));
  }
  return std::string(trimmed);
}

std::string routing_account_key(std::string_view base, std::string_view token) {
  // Hashing keeps the token's text out of the key, while a new token still gives a new key.
  return std::string(base) + ":" + core::sha256_hex(token);
}

}  // namespace quorvil::model_jobs
