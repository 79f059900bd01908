// The product's own links: "quorvil://share/<uuid>" opens a shared meeting and
// "quorvil://publish-report/<report uuid>/<base64url meeting id>" a meeting's visual report
// handed back from its page to be shared.
// Anything else is not a product link.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::sharing {

struct PendingVisualReport {
  std::array<std::uint8_t, 16> report_id{};
  // The meeting id the link carries, decoded.
  std::string session_id;
  friend bool operator==(const PendingVisualReport&, const PendingVisualReport&) = default;
};

// The share id in its 36-character lowercase hyphenated form.
std::optional<std::string> parse_share_link(std::string_view link);
std::optional<PendingVisualReport> parse_visual_report_link(std::string_view link);

// A UUID in any of its standard textual forms (simple, hyphenated, braced, "urn:uuid:").
std::optional<std::array<std::uint8_t, 16>> parse_uuid(std::string_view text);
std::string format_uuid(const std::array<std::uint8_t, 16>& bytes);

// Whether the text is an absolute URL at all (a scheme, then nothing a URL may not hold).
bool is_absolute_url(std::string_view text);

}  // namespace quorvil::sharing
