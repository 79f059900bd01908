// Time zones of the IANA database (the system's tzdata), found by their exact names, links
// included, and the Windows names Outlook gives mapped to them through the compiled-in CLDR
// windowsZones table.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/clock.h"

namespace quorvil::calendars {

class TimeZone {
 public:
  // The zone of that exact name ("America/Los_Angeles", "Etc/GMT+12"), or nullopt.
  static std::optional<TimeZone> find(std::string_view exact_name);
  // The date the zone's clocks show at `instant`, or nullopt when it leaves the dates the
  // clock can hold.
  std::optional<std::chrono::year_month_day> local_date(core::SystemTime instant) const;

 private:
  explicit TimeZone(const void* zone) : m_zone(zone) {}
  const void* m_zone;
};

// The IANA name the first table line with that Windows name (ignoring ASCII case) gives, or
// nullopt when no line has it.
std::optional<std::string_view> iana_name_for_windows_zone(std::string_view windows_name);

// The table itself: comment lines, a blank line, then "<Windows name>\t<IANA name>" lines.
std::string_view windows_zone_table();

}  // namespace quorvil::calendars
