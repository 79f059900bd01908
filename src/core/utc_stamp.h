// The time stamp the stores write into their records: RFC 3339 in UTC with the offset written
// "+00:00" and the shortest exact fraction of 0, 3, 6 or 9 digits
// (2025-03-04T09:15:02.123456+00:00).
#pragma once

#include <string>

#include "core/clock.h"

namespace quorvil::core {

std::string format_utc_stamp(SystemTime time);
// The same instant with the offset written "Z" (2025-03-04T09:15:02.123456Z).
std::string format_utc_stamp_z(SystemTime time);

}  // namespace quorvil::core
