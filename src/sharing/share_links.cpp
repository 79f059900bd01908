/*
 * Decides whether a text is one of the product's links and extracts the ids it carries. Both link
 * parsers first hand the text to parse_product_url, which checks everything up to the path, and
 * then read the path themselves: one UUID, or a UUID and an encoded meeting id. A refusal comes
 * back as nullopt with no reason given. The views passed between the helpers point into the
 * caller's text, while the parsed results own their data.
 */
#include "sharing/share_links.h"

#include <cctype>
#include <fmt/format.h>

#include "core/base64url.h"
#include "core/text.h"

namespace quorvil::sharing {
namespace {

constexpr std::string_view kScheme = "quorvil";
constexpr std::size_t kMaxReportSegment = 512;

struct ProductUrl {
  std::string_view host;
  std::string_view rest;  // the path after its leading slash
};

std::optional<std::string_view> scheme_of(std::string_view text) {
  auto colon = text.find(':');
  // A colon at position 0 is refused here, so scheme[0] below exists.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return scheme;
}

// Only the input is lowered, so kScheme must stay lower case. The equal lengths checked first keep
// the index inside both texts.
bool scheme_is_ours(std::string_view scheme) {
  if (scheme.size() != kScheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != kScheme[i]) return false;
  }
  return true;
}

// A character the URL parser would percent-encode or drop: whatever follows could then not
// be a UUID or base64url text, so such a link is refused whole.
bool unsafe_in_url(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
         c == '\\' || c == '|' || c == '^';
}

// Scheme (any letter case), then "//", a host compared exactly, no user name, password or
// port, no query or fragment, and a path that begins with "/".
std::optional<ProductUrl> parse_product_url(std::string_view text, std::string_view host) {
  auto scheme = scheme_of(text);
  if (!scheme || !scheme_is_ours(*scheme)) return std::nullopt;
  for (char c : text) {
    if (unsafe_in_url(c)) return std::nullopt;
  }
  std::string_view after = text.substr(scheme->size() + 1);
  if (!after.starts_with("//")) return std::nullopt;
  after.remove_prefix(2);
  if (after.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto slash = after.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = after.substr(0, slash);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  // A colon is refused even when no port number follows it, as in "share:".
  if (authority.find(':') != std::string_view::npos) return std::nullopt;
  if (authority != host) return std::nullopt;
  return ProductUrl{authority, after.substr(slash + 1)};
}

std::optional<std::array<std::uint8_t, 16>> parse_simple(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    int high = core::hex_digit_value(hex[2 * i]), low = core::hex_digit_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // With the digits "4a", high is 4 and low is 10, giving 4 << 4 | 10 = 74, the byte 0x4a.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::optional<std::array<std::uint8_t, 16>> parse_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string hex;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses both a hyphen out of place and another character where a hyphen belongs. With 4
    // hyphens among 36 characters, exactly 32 are left for parse_simple, which checks that they
    // are hex digits.
    if (dash_place != (text[i] == '-')) return std::nullopt;
    if (!dash_place) hex += text[i];
  }
  return parse_simple(hex);
}

// Byte 6 holds hex digits 13 and 14, and the shift leaves digit 13, the version: 0x4a >> 4 is 4.
bool is_version_4(const std::array<std::uint8_t, 16>& bytes) { return (bytes[6] >> 4) == 4; }

// Not empty, not "." or "..", no slash, backslash or colon, no control character (C0, DEL, C1).
bool acceptable_meeting_id(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '/' || byte == '\\' || byte == ':' || byte < 0x20 || byte == 0x7f) return false;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> parse_uuid(std::string_view text) {
  // The length alone picks the form: 32 digits, 36 with hyphens, 38 with two braces added, 45 with
  // the 9 characters of "urn:uuid:" in front.
  switch (text.size()) {
    case 32:
      return parse_simple(text);
    case 36:
      return parse_hyphenated(text);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_hyphenated(text.substr(1, 36));
    case 45:
      if (!text.starts_with("urn:uuid:")) return std::nullopt;
      return parse_hyphenated(text.substr(9));
    default:
      return std::nullopt;
  }
}

std::string format_uuid(const std::array<std::uint8_t, 16>& b) {
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

// No "//" is asked for, so "mailto:x" passes, and so do bytes from 0x80 up.
bool is_absolute_url(std::string_view text) {
  if (!scheme_of(text)) return false;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == ' ') return false;
  }
  return true;
}

std::optional<std::string> parse_share_link(std::string_view link) {
  auto url = parse_product_url(link, "share");
  if (!url) return std::nullopt;
  auto uuid = parse_uuid(url->rest);
  if (!uuid || !is_version_4(*uuid)) return std::nullopt;
  // Writing the id again from its bytes gives it one spelling, so links with upper-case or
  // unhyphenated digits yield the same string.
  return format_uuid(*uuid);
}

std::optional<PendingVisualReport> parse_visual_report_link(std::string_view link) {
  auto url = parse_product_url(link, "publish-report");
  if (!url) return std::nullopt;
  auto slash = url->rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view report = url->rest.substr(0, slash);
  std::string_view session = url->rest.substr(slash + 1);
  // Limits the encoded text before it is decoded; 512 base64url characters hold at most 384 bytes.
  if (session.size() > kMaxReportSegment) return std::nullopt;
  auto uuid = parse_uuid(report);
  if (!uuid) return std::nullopt;
  auto decoded = core::base64url_decode_unpadded(session);
  if (!decoded) return std::nullopt;
  std::string text(decoded->begin(), decoded->end());
  // UTF-8 is checked before the meeting id because acceptable_meeting_id reads raw bytes and takes
  // C2 and the byte after it as one character.
  if (!core::is_valid_utf8(text) || !is_version_4(*uuid) || !acceptable_meeting_id(text)) return std::nullopt;
  return PendingVisualReport{*uuid, std::move(text)};
}

}  // namespace quorvil::sharing
