// One page of each provider's event list as it is read from the response body: the Google
// Calendar events list and the Microsoft Graph calendarView. A duplicate key, a missing
// required key or a value of the wrong type rejects the whole page.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendars/calendar_event.h"

namespace quorvil::calendars {

struct GoogleTime {
  std::optional<OffsetDateTime> date_time;
  std::optional<std::chrono::year_month_day> date;
};

struct GoogleAttendee {
  std::optional<std::string> display_name;
  bool resource = false;
};

struct GoogleEvent {
  std::string id;
  std::optional<std::string> summary;
  std::optional<GoogleTime> start;
  std::optional<GoogleTime> end;
  std::optional<std::string> status;
  std::optional<std::vector<GoogleAttendee>> attendees;
};

struct GooglePage {
  std::vector<GoogleEvent> items;
  std::optional<std::string> next_page_token;
};

// Kept as text: a malformed time drops its event, never the page.
struct OutlookTime {
  std::string date_time;
  std::string time_zone;
};

struct OutlookAttendee {
  std::optional<std::string> type;
  std::optional<std::string> name;  // emailAddress.name
};

struct OutlookEvent {
  std::string id;
  std::optional<std::string> subject;
  std::optional<OutlookTime> start;
  std::optional<OutlookTime> end;
  std::optional<std::string> original_start_time_zone;
  std::optional<std::string> original_end_time_zone;
  bool is_all_day = false;
  bool is_cancelled = false;
  std::optional<std::vector<OutlookAttendee>> attendees;
  bool hide_attendees = false;
  bool is_organizer = false;
  std::optional<std::string> web_link;
};

struct OutlookPage {
  std::vector<OutlookEvent> value;
  std::optional<std::string> next_link;
};

std::optional<GooglePage> read_google_page(std::string_view body);
std::optional<OutlookPage> read_outlook_page(std::string_view body);

}  // namespace quorvil::calendars
