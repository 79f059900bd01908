// A busy Outlook calendar as Microsoft Graph's calendarView answers it: pages of 50 events,
// each with 20 attendees (names, addresses and responses, as Graph writes them), a link to
// the event in Outlook on the web, and every tenth event a whole day in a Windows zone.
#pragma once

#include <fmt/format.h>

#include <string>

#include "core/json.h"

namespace quorvil::bench {

inline constexpr int kPageEvents = 50;
inline constexpr int kEventAttendees = 20;

inline core::Json outlook_attendee(int page, int event, int attendee) {
  return {{"type", attendee == 0 ? "resource" : "required"},
          {"status", {{"response", "accepted"}, {"time", "2025-02-20T10:15:00Z"}}},
          {"emailAddress",
           {{"name", fmt::format("  Attendee {} of meeting {}-{}  ", attendee, page, event)},
            {"address", fmt::format("attendee{}.{}.{}@contoso.example", attendee, page, event)}}}};
}

inline core::Json outlook_event(int page, int event) {
  const bool all_day = event % 10 == 9;
  const int day = 1 + (page * kPageEvents + event) % 28;
  core::Json attendees = core::Json::array();
  for (int a = 0; a < kEventAttendees; ++a) attendees.push_back(outlook_attendee(page, event, a));
  const std::string id = fmt::format("AAMkAGI2TG93AAA-{}-{}=", page, event);
  auto boundary = [&](int hour) {
    return all_day ? core::Json{{"dateTime", fmt::format("2025-03-{:02}T23:00:00.0000000", day)}, {"timeZone", "UTC"}}
                   : core::Json{{"dateTime", fmt::format("2025-03-{:02}T{:02}:00:00.0000000", day, hour)},
                                {"timeZone", "UTC"}};
  };
  return {{"id", id},
          {"subject", fmt::format("Project review {} of week {}", event, page)},
          {"start", boundary(9)},
          {"end", all_day ? core::Json{{"dateTime", fmt::format("2025-03-{:02}T23:00:00.0000000", day + 1)},
                                       {"timeZone", "UTC"}}
                          : boundary(10)},
          {"originalStartTimeZone", "W. Europe Standard Time"},
          {"originalEndTimeZone", "W. Europe Standard Time"},
          {"isAllDay", all_day},
          {"isCancelled", false},
          {"attendees", attendees},
          {"hideAttendees", false},
          {"isOrganizer", event % 3 == 0},
          {"webLink", fmt::format("https://outlook.office365.com/owa/?itemid={}&exvsurl=1&path=/calendar/item", id)}};
}

// Page `page` (from 0); `next_link`, when not empty, as its @odata.nextLink.
inline core::Json outlook_page(int page, const std::string& next_link) {
  core::Json events = core::Json::array();
  for (int e = 0; e < kPageEvents; ++e) events.push_back(outlook_event(page, e));
  core::Json body = {{"@odata.context", "https://graph.microsoft.com/v1.0/$metadata#users('me')/calendar/calendarView"},
                     {"value", events}};
  if (!next_link.empty()) body["@odata.nextLink"] = next_link;
  return body;
}

}  // namespace quorvil::bench
