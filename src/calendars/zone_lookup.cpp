/*
 * Looks zones up through the date library and turns its exceptions into nullopt. A found zone is
 * held as an untyped pointer, which keeps the library's types out of the header, and is cast back
 * to compute local dates. Windows names are resolved separately, by a linear scan of a text table.
 */
#include "calendars/zone_lookup.h"

#include <date/tz.h>

#include <exception>

#include "calendars/calendar_time_text.h"

namespace quorvil::calendars {
namespace generated {
extern const std::string_view kWindowsZoneTable;
}

std::optional<TimeZone> TimeZone::find(std::string_view exact_name) {
  if (exact_name.empty()) return std::nullopt;
  try {
    return TimeZone(date::locate_zone(exact_name));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::chrono::year_month_day> TimeZone::local_date(core::SystemTime instant) const {
  try {
    const auto* zone = static_cast<const date::time_zone*>(m_zone);
    auto info = zone->get_info(std::chrono::time_point_cast<std::chrono::seconds>(instant));
    auto local = std::chrono::time_point_cast<std::chrono::seconds>(instant) + info.offset;
    // At offset -8 h, 1970-01-01 02:00 UTC becomes -6 h, which floor takes to 1969-12-31;
    // truncation would give 1970-01-01.
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(local));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string_view windows_zone_table() { return generated::kWindowsZoneTable; }

std::optional<std::string_view> iana_name_for_windows_zone(std::string_view windows_name) {
  std::string_view table = generated::kWindowsZoneTable;
  while (!table.empty()) {
    auto line_end = table.find('\n');
    std::string_view line = table.substr(0, line_end);
    // A last line without a newline is still read, then the emptied table ends the loop.
    table = line_end == std::string_view::npos ? std::string_view{} : table.substr(line_end + 1);
    auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    if (equal_ascii_ignoring_case(line.substr(0, tab), windows_name)) return line.substr(tab + 1);
  }
  return std::nullopt;
}

}  // namespace quorvil::calendars
