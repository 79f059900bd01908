// The providers' event pages read and normalised: which pages are refused, which events are
// kept with what timing, Outlook's times and all-day dates through the time-zone table, the
// Outlook on the web link, the attendees' names, and the events' JSON form.
#include <gtest/gtest.h>

#include "calendars/event_normalise.h"
#include "calendars/provider_pages.h"
#include "calendars/zone_lookup.h"
#include "core/json.h"

namespace quorvil::calendars {
namespace calendar_event_normalise_test {

using std::chrono::year_month_day;

year_month_day ymd(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

std::optional<CalendarEvent> google(const std::string& event_json) {
  auto page = read_google_page(R"({"items":[)" + event_json + "]}");
  if (!page || page->items.size() != 1) return std::nullopt;
  return normalise_google_event(page->items[0]);
}

std::string outlook_event(const std::string& extra, const std::string& start = "2025-03-04T08:00:00.0000000",
                          const std::string& end = "2025-03-04T09:00:00.0000000", const std::string& zone = "UTC") {
  return R"({"id":"e1","isAllDay":false,"isCancelled":false,"start":{"dateTime":")" + start + R"(","timeZone":")" +
         zone + R"("},"end":{"dateTime":")" + end + R"(","timeZone":")" + zone + "\"}" + extra + "}";
}

std::optional<CalendarEvent> outlook(const std::string& event_json) {
  auto page = read_outlook_page(R"({"value":[)" + event_json + "]}");
  if (!page || page->value.size() != 1) return std::nullopt;
  return normalise_outlook_event(page->value[0]);
}

std::string timing_json(const CalendarEvent& event) { return write_calendar_events({event})[0]["timing"].dump(); }

TEST(CalendarProviderPages, RefusesWholePagesOnlyForTheirShapeNotForAnOutlookTime) {
  struct Case {
    const char* name;
    bool google;
    std::string body;
    bool read;
  };
  const Case cases[] = {
      {"google page without items", true, R"({})", true},
      {"google items null", true, R"({"items":null,"nextPageToken":"t"})", true},
      {"google start dateTime not a date-time", true, R"({"items":[{"id":"a","start":{"dateTime":"soon"}}]})", false},
      {"google start date not a date", true, R"({"items":[{"id":"a","start":{"date":"2025-02-30"}}]})", false},
      {"google event without id", true, R"({"items":[{"summary":"x"}]})", false},
      {"google resource null", true, R"({"items":[{"id":"a","attendees":[{"resource":null}]}]})", false},
      {"google duplicate key", true, R"({"items":[{"id":"a","id":"b"}]})", false},
      {"google duplicate key in a member never read", true,
       R"({"items":[{"id":"a","attendees":[{"displayName":"A"},{"email":"b@x","email":"c@x"}]}]})", false},
      {"google one key in several objects", true,
       R"({"items":[{"id":"a","attendees":[{"displayName":"A"},{"displayName":"B"}]},{"id":"b"}]})", true},
      {"google summary of the wrong type", true, R"({"items":[{"id":"a","summary":5}]})", false},
      {"outlook page without value", false, R"({"@odata.nextLink":"https://x"})", false},
      {"outlook event without isAllDay", false, R"({"value":[{"id":"a","isCancelled":false}]})", false},
      {"outlook event without hideAttendees", false, R"({"value":[{"id":"a","isAllDay":false,"isCancelled":false}]})",
       true},
      {"outlook dateTime not a date-time", false, "{\"value\":[" + outlook_event("", "tomorrow") + "]}", true},
      {"outlook time without timeZone", false,
       R"({"value":[{"id":"a","isAllDay":false,"isCancelled":false,"start":{"dateTime":"x"}}]})", false},
      {"outlook duplicate key in an attendee's response", false,
       R"({"value":[{"id":"a","isAllDay":false,"isCancelled":false,"attendees":[{"status":{"time":"1","time":"2"}}]}]})",
       false},
      {"not JSON", false, "{", false},
  };
  for (const auto& c : cases) {
    bool read = c.google ? read_google_page(c.body).has_value() : read_outlook_page(c.body).has_value();
    EXPECT_EQ(read, c.read) << c.name;
  }
  EXPECT_TRUE(read_google_page("{}")->items.empty());
  auto page = read_outlook_page("{\"value\":[" + outlook_event("", "tomorrow") + "]}");
  EXPECT_FALSE(normalise_outlook_event(page->value[0])) << "a malformed Outlook time drops its event only";
  EXPECT_FALSE(read_outlook_page(R"({"value":[{"id":"a","isAllDay":false,"isCancelled":false}]})")->value[0].hide_attendees);
}

TEST(CalendarEventNormalise, GoogleEventsKeepOrDropByTheirShape) {
  struct Case {
    const char* name;
    std::string event;
    std::optional<std::string> timing;
  };
  const Case cases[] = {
      {"cancelled", R"({"id":"a","status":"cancelled","start":{"date":"2025-03-04"},"end":{"date":"2025-03-05"}})",
       std::nullopt},
      {"no end", R"({"id":"a","start":{"date":"2025-03-04"}})", std::nullopt},
      {"both dateTime and date in the start",
       R"({"id":"a","start":{"dateTime":"2025-03-04T09:00:00+01:00","date":"2025-03-04"},"end":{"dateTime":"2025-03-04T10:00:00+01:00"}})",
       std::nullopt},
      {"all day", R"({"id":"a","start":{"date":"2025-03-04"},"end":{"date":"2025-03-05"}})",
       R"({"kind":"allDay","start":"2025-03-04","end":"2025-03-05"})"},
      {"all day of equal dates", R"({"id":"a","start":{"date":"2025-03-04"},"end":{"date":"2025-03-04"}})",
       std::nullopt},
      {"timed keeps each offset",
       R"({"id":"a","start":{"dateTime":"2025-03-04T09:00:00+01:00"},"end":{"dateTime":"2025-03-04T08:30:00.5Z"}})",
       R"({"kind":"timed","start":"2025-03-04T09:00:00+01:00","end":"2025-03-04T08:30:00.500Z"})"},
      {"timed ending at its start",
       R"({"id":"a","start":{"dateTime":"2025-03-04T09:00:00Z"},"end":{"dateTime":"2025-03-04T09:00:00Z"}})",
       R"({"kind":"timed","start":"2025-03-04T09:00:00Z","end":"2025-03-04T09:00:00Z"})"},
      {"timed ending a second before its start",
       R"({"id":"a","start":{"dateTime":"2025-03-04T09:00:00Z"},"end":{"dateTime":"2025-03-04T08:59:59Z"}})",
       std::nullopt},
      {"timed start with an all-day end",
       R"({"id":"a","start":{"dateTime":"2025-03-04T09:00:00Z"},"end":{"date":"2025-03-05"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = google(c.event);
    ASSERT_EQ(event.has_value(), c.timing.has_value()) << c.name;
    if (event) {
      EXPECT_EQ(timing_json(*event), *c.timing) << c.name;
    }
  }
}

TEST(CalendarEventNormalise, OutlookTimesReadInUtcOrWithTheirOffset) {
  struct Case {
    std::string date_time;
    std::string zone;
    std::optional<std::string> written;
  };
  const Case cases[] = {
      {"2025-03-04T08:00:00.0000000", "UTC", "2025-03-04T08:00:00Z"},
      {"2025-03-04T08:00:00.1234567", "utc", "2025-03-04T08:00:00.123456700Z"},
      {"2025-03-04T08:00:00.1234567", "Europe/Paris", std::nullopt},
      {"2025-03-04T08:00:00.500", "UTC", "2025-03-04T08:00:00.500Z"},
      {"2025-03-04 08:00:00", "UTC", std::nullopt},
      {"2025-03-04T08:00:00.", "UTC", std::nullopt},
      {"2025-03-04T08:00:00.0000000000", "UTC", std::nullopt},
      {"2025-03-04t09:00:00+01:00", "Europe/Paris", "2025-03-04T09:00:00+01:00"},
      {"2025-03-04 09:00:00-05:30", "whatever", "2025-03-04T09:00:00-05:30"},
      {"2025-03-04T08:00:00z", "x", "2025-03-04T08:00:00Z"},
  };
  for (const auto& c : cases) {
    auto instant = outlook_boundary_instant({c.date_time, c.zone});
    ASSERT_EQ(instant.has_value(), c.written.has_value()) << c.date_time << " " << c.zone;
    if (instant) {
      EXPECT_EQ(write_offset_date_time(*instant), *c.written) << c.date_time;
    }
  }
}

TEST(CalendarEventNormalise, OutlookAllDayDatesAreTheDatesOfTheEventsOwnZone) {
  struct Case {
    std::string date_time;
    std::optional<std::string> zone;
    std::optional<year_month_day> date;
  };
  const Case cases[] = {
      {"2025-03-04T08:00:00.0000000", "Pacific Standard Time", ymd(2025, 3, 4)},
      {"2025-03-05T08:00:00.0000000", "Pacific Standard Time", ymd(2025, 3, 5)},
      {"2025-03-04T08:00:00.0000000", "pacific standard time", ymd(2025, 3, 4)},
      {"2025-03-04T08:00:00.0000000", "America/Los_Angeles", ymd(2025, 3, 4)},
      {"2025-03-03T23:00:00.0000000", "W. Europe Standard Time", ymd(2025, 3, 4)},
      {"2025-03-03T23:00:00.0000000", "Europe/Berlin", ymd(2025, 3, 4)},
      {"2025-03-03T23:00:00.0000000", "Etc/GMT-1", ymd(2025, 3, 4)},
      // IANA names are exact: this one resolves to nothing, so the text's own date counts.
      {"2025-03-03T23:00:00.0000000", "europe/berlin", ymd(2025, 3, 3)},
      {"2025-03-03T23:00:00.0000000", "Nowhere Standard Time", ymd(2025, 3, 3)},
      {"2025-03-03T23:00:00.0000000", std::nullopt, ymd(2025, 3, 3)},
      {"2025-03-03", "W. Europe Standard Time", ymd(2025, 3, 3)},
      {"2025-03", std::nullopt, std::nullopt},
      {"2025-03-0\xC3\xA9", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outlook_all_day_date({c.date_time, "UTC"}, c.zone), c.date) << c.date_time << " " << c.zone.value_or("-");
  }
  EXPECT_EQ(iana_name_for_windows_zone("Pacific Standard Time"), "America/Los_Angeles");
  auto table = windows_zone_table();
  EXPECT_EQ(std::count(table.begin(), table.end(), '\t'), 139) << "CLDR windowsZones, territory 001";
}

TEST(CalendarEventNormalise, OutlookAllDayEventsAndTheirDrops) {
  const std::string pacific = R"(,"isAllDay":true,"originalStartTimeZone":"Pacific Standard Time")";
  auto all_day = [&](const std::string& extra, const std::string& start, const std::string& end) {
    auto body = outlook_event(extra, start, end);
    body.replace(body.find(R"("isAllDay":false,)"), 17, "");
    return outlook(body);
  };
  auto event = all_day(pacific, "2025-03-04T08:00:00.0000000", "2025-03-05T08:00:00.0000000");
  ASSERT_TRUE(event);
  EXPECT_EQ(timing_json(*event), R"({"kind":"allDay","start":"2025-03-04","end":"2025-03-05"})");
  EXPECT_FALSE(all_day(pacific, "2025-03-04T08:00:00.0000000", "2025-03-04T09:00:00.0000000"))
      << "both boundaries on one day";
  auto unresolved = all_day(R"(,"isAllDay":true,"originalStartTimeZone":"Mars Standard Time")",
                            "2025-03-04T08:00:00.0000000", "2025-03-05T08:00:00.0000000");
  ASSERT_TRUE(unresolved);
  EXPECT_EQ(timing_json(*unresolved), R"({"kind":"allDay","start":"2025-03-04","end":"2025-03-05"})");
  EXPECT_FALSE(outlook(R"({"id":"e1","isAllDay":false,"isCancelled":true,"start":{"dateTime":"2025-03-04T08:00:00","timeZone":"UTC"},"end":{"dateTime":"2025-03-04T09:00:00","timeZone":"UTC"}})"));
  EXPECT_FALSE(outlook(outlook_event("", "2025-03-04T08:00:00", "2025-03-04T07:59:59")));
  EXPECT_TRUE(outlook(outlook_event("", "2025-03-04T08:00:00", "2025-03-04T08:00:00")));
}

TEST(CalendarEventNormalise, OutlookWebLinksOnlyOnTheOutlookHosts) {
  struct Case {
    std::optional<std::string> link;
    std::string id;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"https://outlook.office365.com/owa/?itemid=AAMk&exvsurl=1#x", "AAMk=+-_",
       "https://outlook.office365.com/calendar/item/AAMk=+-_"},
      {"https://Outlook.Live.com/calendar/deeplink", "a/b c%\"#<>?{}`\xC3\xA9",
       "https://outlook.live.com/calendar/item/a%2Fb%20c%25%22%23%3C%3E%3F%7B%7D%60%C3%A9"},
      {"https://outlook.office.com/x", "..", std::nullopt},
      {"https://outlook.office.com/x", ".", std::nullopt},
      {"https://outlook.office.com/x", "", std::nullopt},
      {"https://outlook.office.com:8443/x", "a", std::nullopt},
      {"https://user@outlook.office.com/x", "a", std::nullopt},
      {"http://outlook.office.com/x", "a", std::nullopt},
      {"https://evil.example/x", "a", std::nullopt},
      {"https://outlook.office.com.evil.example/x", "a", std::nullopt},
      {"not a link", "a", std::nullopt},
      {std::nullopt, "a", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outlook_web_url(c.link, c.id), c.url) << c.link.value_or("-") << " " << c.id;
  }
  auto kept = outlook(outlook_event(R"(,"webLink":"https://evil.example/x")"));
  ASSERT_TRUE(kept) << "an event without a link is still kept";
  EXPECT_FALSE(core::Json(write_calendar_events({*kept})[0]).contains("outlookWebUrl"));
}

TEST(CalendarEventNormalise, ParticipantNamesAreTrimmedDistinctAndWithoutResources) {
  auto event = google(R"({"id":"a","start":{"date":"2025-03-04"},"end":{"date":"2025-03-05"},"attendees":[
      {"displayName":"Ann "},{"displayName":"Ann"},{"displayName":"ann"},{"displayName":"  "},
      {"displayName":"Room 4","resource":true},{},{"displayName":"\u00a0Bo\u3000"}]})");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->participant_names, (std::vector<std::string>{"Ann", "ann", "Bo"}));

  const std::string attendees =
      R"(,"attendees":[{"type":"required","emailAddress":{"name":"Cy"}},{"type":"resource","emailAddress":{"name":"Room"}},)"
      R"({"type":"Resource","emailAddress":{"name":"Hall"}},{"emailAddress":{}},{"type":"optional"}])";
  EXPECT_EQ(outlook(outlook_event(attendees))->participant_names, (std::vector<std::string>{"Cy", "Hall"}));
  EXPECT_TRUE(outlook(outlook_event(attendees + R"(,"hideAttendees":true)"))->participant_names.empty());
  EXPECT_EQ(outlook(outlook_event(attendees + R"(,"hideAttendees":true,"isOrganizer":true)"))->participant_names,
            (std::vector<std::string>{"Cy", "Hall"}));
}

TEST(CalendarEventNormalise, EventsAreWrittenInTheirJsonForm) {
  EXPECT_EQ(write_calendar_events({}).dump(), "[]");
  auto event = outlook(outlook_event(R"(,"webLink":"https://outlook.office.com/x")"));
  ASSERT_TRUE(event);
  EXPECT_EQ(write_calendar_events({*event}).dump(),
            R"([{"id":"e1","title":null,"timing":{"kind":"timed","start":"2025-03-04T08:00:00Z","end":"2025-03-04T09:00:00Z"},)"
            R"("participantNames":[],"outlookWebUrl":"https://outlook.office.com/calendar/item/e1"}])");
  auto titled = google(R"({"id":"","summary":" Standup ","start":{"dateTime":"2025-03-04T09:00:00.000001+01:00"},"end":{"dateTime":"2025-03-04T09:00:00.12+01:00"}})");
  ASSERT_TRUE(titled);
  EXPECT_EQ(write_calendar_events({*titled}).dump(),
            R"([{"id":"","title":" Standup ","timing":{"kind":"timed","start":"2025-03-04T09:00:00.000001+01:00",)"
            R"("end":"2025-03-04T09:00:00.120+01:00"},"participantNames":[]}])");
}

}  // namespace calendar_event_normalise_test
}  // namespace quorvil::calendars
