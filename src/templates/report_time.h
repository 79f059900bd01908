// The date-times a report page carries: RFC 3339 with the writer's own offset kept, written
// with seconds, a fraction of 3, 6 or 9 digits only when it is not zero, and "+00:00" for UTC.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace quorvil::templates {

struct OffsetDateTime {
  core::SystemTime instant;
  std::chrono::minutes offset{0};
};

// "2026-12-14T09:30:00.5+01:00", "…Z" (or lower-case "t" and "z"); at most nine fraction
// digits; nullopt for anything else, an impossible date or time among it.
std::optional<OffsetDateTime> parse_offset_date_time(std::string_view text);
// "2026-12-14T10:30:00.500+01:00".
std::string format_offset_date_time(const OffsetDateTime& time);

}  // namespace quorvil::templates
