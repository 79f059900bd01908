/*
 * Converts the events of both providers into the common CalendarEvent and drops those that are
 * cancelled or have no usable time span. Each provider's function settles the timing first, as a
 * timed or an all-day span, and then adds the participant names and, for Outlook, a web address.
 * Outlook needs more work, because its all-day dates depend on the zone the event was created in
 * and its link is rebuilt instead of passed on. The functions keep no state between events.
 */
#include "calendars/event_normalise.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "calendars/calendar_time_text.h"
#include "calendars/zone_lookup.h"
#include "core/code_points.h"
#include "core/net/url.h"
#include "core/text.h"

namespace quorvil::calendars {
namespace {

// Collects names in the order they first appear. Duplicates are found after trimming and with case
// respected, so " Ann" and "Ann" are one name but "ann" is another.
class NameCollector {
 public:
  void add(const std::optional<std::string>& name) {
    if (!name) return;
    std::string trimmed = core::trim_unicode_whitespace(*name);
    if (trimmed.empty() || !m_seen.insert(trimmed).second) return;
    m_names.push_back(std::move(trimmed));
  }
  // Moves the list out, so it is meant as the last call on a collector.
  std::vector<std::string> take() { return std::move(m_names); }

 private:
  std::unordered_set<std::string> m_seen;
  std::vector<std::string> m_names;
};

std::optional<OffsetDateTime> utc_wall_time(const OutlookTime& time) {
  if (!equal_ascii_ignoring_case(time.time_zone, "UTC")) return std::nullopt;
  auto local = read_local_date_time(time.date_time, TimeSeparators::OnlyT);
  // The time must fill the whole text; anything left over means a form this reader does not know.
  if (!local || local->length != time.date_time.size()) return std::nullopt;
  return OffsetDateTime{local->time, std::chrono::minutes(0)};
}

// The name is tried as it stands first and then as a Windows zone name. An absent or unknown name
// gives nothing, and the all-day date then comes from the text itself.
std::optional<TimeZone> resolve_zone(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  if (auto zone = TimeZone::find(*name)) return zone;
  auto iana = iana_name_for_windows_zone(*name);
  if (!iana) return std::nullopt;
  return TimeZone::find(*iana);
}

// The first ten characters read as a date; nothing when they would split a character.
std::optional<std::chrono::year_month_day> leading_date(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut after ten bytes would fall
  // inside it.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
  return parse_calendar_date(text.substr(0, 10));
}

// "%" is among the encoded characters, so an id that already holds "%2F" becomes "%252F" and
// decodes back to the same id.
bool stays_in_segment(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("\"#%/<>?{}`").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (stays_in_segment(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The port an address names itself, when it is not the scheme's own.
bool names_other_port(std::string_view link, const core::net::Url& url) {
  auto authority_start = link.find("://") + 3;
  // When nothing follows the authority, find_first_of gives npos and substr simply runs to the end
  // of the link.
  auto authority = link.substr(authority_start, link.find_first_of("/?#", authority_start) - authority_start);
  // An explicit ":443" passes, while ":8443" counts as another port.
  return authority.find(':') != std::string_view::npos && url.port != 443;
}

}  // namespace

std::optional<CalendarEvent> normalise_google_event(const GoogleEvent& event) {
  if (event.status == "cancelled") return std::nullopt;
  if (!event.start || !event.end) return std::nullopt;
  const GoogleTime& start = *event.start;
  const GoogleTime& end = *event.end;
  CalendarEventTiming timing;
  if (start.date_time) {
    // Both ends must be of the same kind; a mix of a time and a date is refused in either branch.
    if (start.date || end.date || !end.date_time) return std::nullopt;
    // Instants are compared, so the two ends may carry different offsets. Equal ends are allowed
    // for a timed event.
    if (end.date_time->instant < start.date_time->instant) return std::nullopt;
    timing = TimedSpan{*start.date_time, *end.date_time};
  } else {
    if (!start.date || !end.date || end.date_time) return std::nullopt;
    // The end date is exclusive: an event on 1 May runs from 1 May to 2 May, so equal dates would
    // cover no day.
    if (!(std::chrono::sys_days(*start.date) < std::chrono::sys_days(*end.date))) return std::nullopt;
    timing = AllDaySpan{*start.date, *end.date};
  }
  return CalendarEvent{event.id, event.summary, timing, google_participant_names(event.attendees), std::nullopt};
}

std::optional<CalendarEvent> normalise_outlook_event(const OutlookEvent& event) {
  if (event.is_cancelled || !event.start || !event.end) return std::nullopt;
  CalendarEventTiming timing;
  if (event.is_all_day) {
    auto start = outlook_all_day_date(*event.start, event.original_start_time_zone);
    // Without an end zone of its own, the end is read in the start's zone.
    auto end = outlook_all_day_date(*event.end, event.original_end_time_zone ? event.original_end_time_zone
                                                                            : event.original_start_time_zone);
    if (!start || !end || !(std::chrono::sys_days(*start) < std::chrono::sys_days(*end))) return std::nullopt;
    timing = AllDaySpan{*start, *end};
  } else {
    auto start = outlook_boundary_instant(*event.start);
    auto end = outlook_boundary_instant(*event.end);
    if (!start || !end || end->instant < start->instant) return std::nullopt;
    timing = TimedSpan{*start, *end};
  }
  CalendarEvent out{event.id, event.subject, timing, {}, outlook_web_url(event.web_link, event.id)};
  // Names are left empty when the attendee list is hidden, unless the calendar's user is the
  // organiser.
  if (!event.hide_attendees || event.is_organizer) out.participant_names = outlook_participant_names(event.attendees);
  return out;
}

// An offset in the text itself takes precedence over the separate zone field. Without one, only
// UTC is understood, and a timed event in any other zone is dropped.
std::optional<OffsetDateTime> outlook_boundary_instant(const OutlookTime& time) {
  if (auto parsed = parse_offset_date_time(time.date_time)) return parsed;
  return utc_wall_time(time);
}

// An all-day event on 2 May 2024 in Europe/Berlin can arrive as 2024-05-01T22:00:00 UTC.
// Converting the instant to that zone gives 2 May, where the leading date alone would give 1 May;
// that date is used when the zone or instant cannot be read.
std::optional<std::chrono::year_month_day> outlook_all_day_date(const OutlookTime& time,
                                                                 const std::optional<std::string>& zone_name) {
  auto zone = resolve_zone(zone_name);
  auto instant = outlook_boundary_instant(time);
  if (zone && instant) return zone->local_date(instant->instant);
  return leading_date(time.date_time);
}

std::optional<std::string> outlook_web_url(const std::optional<std::string>& web_link, std::string_view id) {
  // "." and ".." contain nothing to encode and would be resolved as path steps, leading to a
  // different address.
  if (!web_link || id.empty() || id == "." || id == "..") return std::nullopt;
  auto url = core::net::parse_url(*web_link);
  if (!url || url->scheme != "https" || names_other_port(*web_link, *url)) return std::nullopt;
  std::string host = core::to_lower_ascii(url->host);
  if (std::ranges::find(kOutlookWebHosts, host) == std::end(kOutlookWebHosts)) return std::nullopt;
  // Only the host is taken from the provider's link, after an exact match with the known hosts;
  // its path and query are dropped and the encoded id forms the new path.
  return fmt::format("https://{}/calendar/item/{}", host, encode_path_segment(id));
}

std::vector<std::string> google_participant_names(const std::optional<std::vector<GoogleAttendee>>& attendees) {
  NameCollector names;
  if (attendees) {
    for (const auto& attendee : *attendees) {
      // Entries marked as resources, such as rooms, are not counted as participants.
      if (!attendee.resource) names.add(attendee.display_name);
    }
  }
  return names.take();
}

std::vector<std::string> outlook_participant_names(const std::optional<std::vector<OutlookAttendee>>& attendees) {
  NameCollector names;
  if (attendees) {
    for (const auto& attendee : *attendees) {
      // Outlook marks a resource by this exact text; an attendee of any other type is kept.
      if (attendee.type != "resource") names.add(attendee.name);
    }
  }
  return names.take();
}

}  // namespace quorvil::calendars
