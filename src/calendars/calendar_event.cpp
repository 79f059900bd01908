#include "calendars/calendar_event.h"

#include <fmt/format.h>

#include "calendars/calendar_time_text.h"
#include "core/utc_stamp.h"

namespace quorvil::calendars {

std::optional<OffsetDateTime> parse_offset_date_time(std::string_view text) {
  auto local = read_local_date_time(text, TimeSeparators::Rfc3339);
  if (!local) return std::nullopt;
  std::string_view rest = text.substr(local->length);
  std::chrono::minutes offset{0};
  if (rest == "Z" || rest == "z") {
    return OffsetDateTime{local->time, offset};
  }
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
  auto hours = read_digits(rest.substr(1, 2));
  auto minutes = read_digits(rest.substr(4, 2));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  offset = std::chrono::minutes(*hours * 60 + *minutes);
  if (rest[0] == '-') offset = -offset;
  return OffsetDateTime{local->time - offset, offset};
}

std::optional<std::chrono::year_month_day> parse_calendar_date(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  return read_date(text);
}

std::string write_offset_date_time(const OffsetDateTime& time) {
  std::string text = core::format_utc_stamp_z(time.instant + time.offset);
  if (time.offset == std::chrono::minutes(0)) return text;
  text.pop_back();
  auto total = time.offset.count();
  char sign = total < 0 ? '-' : '+';
  if (total < 0) total = -total;
  text += fmt::format("{}{:02}:{:02}", sign, total / 60, total % 60);
  return text;
}

std::string write_calendar_date(std::chrono::year_month_day date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

namespace {

using Members = core::Json::object_t::Container;

// The object's own member list, for members written once each in their order.
Members& members_of(core::Json& object) { return static_cast<Members&>(object.get_ref<core::Json::object_t&>()); }

core::Json write_timing(const CalendarEventTiming& timing) {
  core::Json out = core::Json::object();
  auto& members = members_of(out);
  members.reserve(3);
  if (const auto* timed = std::get_if<TimedSpan>(&timing)) {
    members.emplace_back("kind", "timed");
    members.emplace_back("start", write_offset_date_time(timed->start));
    members.emplace_back("end", write_offset_date_time(timed->end));
  } else {
    const auto& all_day = std::get<AllDaySpan>(timing);
    members.emplace_back("kind", "allDay");
    members.emplace_back("start", write_calendar_date(all_day.start));
    members.emplace_back("end", write_calendar_date(all_day.end));
  }
  return out;
}

}  // namespace

core::Json write_calendar_events(const std::vector<CalendarEvent>& events) {
  core::Json out = core::Json::array();
  auto& items = out.get_ref<core::Json::array_t&>();
  items.reserve(events.size());
  for (const auto& event : events) {
    core::Json& item = items.emplace_back(core::Json::object());
    auto& members = members_of(item);
    members.reserve(5);
    members.emplace_back("id", event.id);
    members.emplace_back("title", event.title ? core::Json(*event.title) : core::Json(nullptr));
    members.emplace_back("timing", write_timing(event.timing));
    members.emplace_back("participantNames", event.participant_names);
    if (event.outlook_web_url) members.emplace_back("outlookWebUrl", *event.outlook_web_url);
  }
  return out;
}

}  // namespace quorvil::calendars
