/*
 * Splits, compares, shortens and encodes web addresses by scanning string views and copying out
 * only the parts that are kept. Parsing cuts the text into scheme, authority and tail, then checks
 * each before filling the result; the origin comparison builds on it. Redaction does its own
 * cutting, so it also works on text the parser refuses. Query splitting hands each name and value
 * to the percent decoder. Nothing here keeps state between calls.
 */
#include "core/net/url.h"

#include <charconv>

#include "core/text.h"

namespace quorvil::core::net {
namespace {

std::uint16_t default_port(std::string_view scheme) { return (scheme == "https" || scheme == "wss") ? 443 : 80; }

}  // namespace

Result<Url> parse_url(std::string_view text) {
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return fail("invalid address: missing scheme");
  Url url;
  url.scheme = to_lower_ascii(text.substr(0, scheme_end));
  if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" && url.scheme != "wss") {
    return fail("invalid address: unsupported scheme " + url.scheme);
  }
  auto rest = text.substr(scheme_end + 3);
  auto authority_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authority_end);
  auto tail = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return fail("invalid address: user information is not allowed");
  if (authority.empty()) return fail("invalid address: missing host");

  std::string_view host = authority;
  std::string_view port_text;
  // Brackets are handled first because the colons inside an IPv6 literal are not port separators:
  // "[::1]:8080" gives host "::1" and port text "8080".
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("invalid address: unclosed IPv6 literal");
    host = authority.substr(1, close - 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("invalid address: bad port");
      port_text = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("invalid address: missing host");
  for (char c : host) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\x7f') return fail("invalid address: bad host");
  }
  url.host = std::string(host);
  url.port = default_port(url.scheme);
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // The whole text must be digits, so "80x" fails, and the range check comes before the
    // narrowing cast, which would turn 65536 into 0.
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || value == 0 || value > 65535) {
      return fail("invalid address: bad port");
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  // The fragment is dropped, as it is not part of a request. Without a '#', npos keeps the whole
  // tail.
  auto fragment = tail.find('#');
  tail = tail.substr(0, fragment);
  for (char c : tail) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\x7f') return fail("invalid address: bad character in path");
  }
  // "?x=1" becomes "/?x=1", since a request target starts with a slash.
  if (tail.empty() || tail.front() == '?') url.target.push_back('/');
  url.target.append(tail);
  return url;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto first = parse_url(a);
  auto second = parse_url(b);
  return first && second && first->scheme == second->scheme &&
         to_lower_ascii(first->host) == to_lower_ascii(second->host) && first->port == second->port;
}

std::string redact_url(std::string_view text) {
  auto cut = text.find_first_of("?#");
  auto base = text.substr(0, cut);
  auto scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(base);
  auto authority_start = scheme_end + 3;
  auto path_start = base.find('/', authority_start);
  auto authority = base.substr(
      authority_start, path_start == std::string_view::npos ? std::string_view::npos : path_start - authority_start);
  // The last '@' counts, so user information that itself holds an '@' is removed whole.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(base);
  std::string out(base.substr(0, authority_start));
  out += authority.substr(at + 1);
  if (path_start != std::string_view::npos) out += base.substr(path_start);
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must be present: "%4" at the end fails. "%41" gives 4 * 16 + 1 = 65, the
      // letter A.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_digit_value(text[i + 1]);
      int lo = hex_digit_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus == PlusSign::Space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alphanumeric || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // Indexing goes through the unsigned byte, as a negative char would give a wrong index. '/'
      // is 0x2F and becomes "%2F".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto piece = query.substr(0, amp);
    // Pieces are split before decoding, so an escaped "%26" stays inside its value. Order and
    // repeated names are kept.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    auto name = percent_decode(piece.substr(0, eq), PlusSign::Space);
    // A name without '=' gets an empty value. Only the first '=' separates, so "k=a=b" gives "k"
    // and "a=b".
    auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                              : percent_decode(piece.substr(eq + 1), PlusSign::Space);
    if (name && value) out.emplace_back(std::move(*name), std::move(*value));
  }
  return out;
}

// Letter case matters here, and nothing after the prefix is examined.
bool is_web_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

}  // namespace quorvil::core::net
