// How one provider event becomes a CalendarEvent or is dropped: its shape and times, the
// Outlook times read in UTC or as dates of the event's own zone, the Outlook on the web link
// and the attendees' names. Nothing here fails: what does not fit is left out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendars/calendar_event.h"
#include "calendars/provider_pages.h"

namespace quorvil::calendars {

// The hosts of Outlook on the web whose links become an event's outlookWebUrl.
inline constexpr std::string_view kOutlookWebHosts[] = {"outlook.live.com", "outlook.office.com",
                                                        "outlook.office365.com"};

std::optional<CalendarEvent> normalise_google_event(const GoogleEvent& event);
std::optional<CalendarEvent> normalise_outlook_event(const OutlookEvent& event);

// An RFC 3339 time with its offset, or, under the zone "UTC" (any case),
// "%Y-%m-%dT%H:%M:%S" with an optional fraction at offset zero.
std::optional<OffsetDateTime> outlook_boundary_instant(const OutlookTime& time);
// The date of the boundary in the zone named (IANA name, else a Windows name of the table),
// else the date its text begins with.
std::optional<std::chrono::year_month_day> outlook_all_day_date(const OutlookTime& time,
                                                                 const std::optional<std::string>& zone_name);
// https on an Outlook on the web host, no user, password or port, and an id other than "",
// "." and "..": the link with the path "/calendar/item/<id>", no query and no fragment.
std::optional<std::string> outlook_web_url(const std::optional<std::string>& web_link, std::string_view id);

// Resources skipped, names trimmed of Unicode white space, blank and repeated names left out.
std::vector<std::string> google_participant_names(const std::optional<std::vector<GoogleAttendee>>& attendees);
std::vector<std::string> outlook_participant_names(const std::optional<std::vector<OutlookAttendee>>& attendees);

}  // namespace quorvil::calendars
