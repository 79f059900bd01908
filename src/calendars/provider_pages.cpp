#include "calendars/provider_pages.h"

#include "core/json_strict.h"

namespace quorvil::calendars {
namespace {

// Thrown inside a page reader only, caught at its edge.
struct RejectedPage {};

const core::Json* member(const core::Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

const core::Json& object_of(const core::Json& value) {
  if (!value.is_object()) throw RejectedPage{};
  return value;
}

std::string text_of(const core::Json& value) {
  if (!value.is_string()) throw RejectedPage{};
  return value.get<std::string>();
}

std::optional<std::string> optional_text(const core::Json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  return text_of(*value);
}

std::string required_text(const core::Json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value) throw RejectedPage{};
  return text_of(*value);
}

// A boolean accepts no null: a null is the wrong type, a missing key the default.
std::optional<bool> flag(const core::Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (!found->is_boolean()) throw RejectedPage{};
  return found->get<bool>();
}

bool required_flag(const core::Json& object, std::string_view key) {
  auto value = flag(object, key);
  if (!value) throw RejectedPage{};
  return *value;
}

template <class Read>
auto optional_list(const core::Json& object, std::string_view key, Read read)
    -> std::optional<std::vector<decltype(read(object))>> {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) throw RejectedPage{};
  std::vector<decltype(read(object))> out;
  out.reserve(value->size());
  for (const auto& item : *value) out.push_back(read(item));
  return out;
}

GoogleTime read_google_time(const core::Json& value) {
  const auto& object = object_of(value);
  GoogleTime time;
  if (auto text = optional_text(object, "dateTime")) {
    time.date_time = parse_offset_date_time(*text);
    if (!time.date_time) throw RejectedPage{};
  }
  if (auto text = optional_text(object, "date")) {
    time.date = parse_calendar_date(*text);
    if (!time.date) throw RejectedPage{};
  }
  return time;
}

std::optional<GoogleTime> optional_google_time(const core::Json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  return read_google_time(*value);
}

GoogleAttendee read_google_attendee(const core::Json& value) {
  const auto& object = object_of(value);
  return {optional_text(object, "displayName"), flag(object, "resource").value_or(false)};
}

GoogleEvent read_google_event(const core::Json& value) {
  const auto& object = object_of(value);
  GoogleEvent event;
  event.id = required_text(object, "id");
  event.summary = optional_text(object, "summary");
  event.start = optional_google_time(object, "start");
  event.end = optional_google_time(object, "end");
  event.status = optional_text(object, "status");
  event.attendees = optional_list(object, "attendees", read_google_attendee);
  return event;
}

std::optional<OutlookTime> optional_outlook_time(const core::Json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  const auto& time = object_of(*value);
  return OutlookTime{required_text(time, "dateTime"), required_text(time, "timeZone")};
}

OutlookAttendee read_outlook_attendee(const core::Json& value) {
  const auto& object = object_of(value);
  OutlookAttendee attendee;
  attendee.type = optional_text(object, "type");
  if (const auto* address = member(object, "emailAddress")) attendee.name = optional_text(object_of(*address), "name");
  return attendee;
}

OutlookEvent read_outlook_event(const core::Json& value) {
  const auto& object = object_of(value);
  OutlookEvent event;
  event.id = required_text(object, "id");
  event.subject = optional_text(object, "subject");
  event.start = optional_outlook_time(object, "start");
  event.end = optional_outlook_time(object, "end");
  event.original_start_time_zone = optional_text(object, "originalStartTimeZone");
  event.original_end_time_zone = optional_text(object, "originalEndTimeZone");
  event.is_all_day = required_flag(object, "isAllDay");
  event.is_cancelled = required_flag(object, "isCancelled");
  event.attendees = optional_list(object, "attendees", read_outlook_attendee);
  event.hide_attendees = flag(object, "hideAttendees").value_or(false);
  event.is_organizer = flag(object, "isOrganizer").value_or(false);
  event.web_link = optional_text(object, "webLink");
  return event;
}

template <class Page, class Read>
std::optional<Page> read_page(std::string_view body, Read read) {
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed) return std::nullopt;
  try {
    return read(object_of(*parsed));
  } catch (const RejectedPage&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<GooglePage> read_google_page(std::string_view body) {
  return read_page<GooglePage>(body, [](const core::Json& page) {
    return GooglePage{optional_list(page, "items", read_google_event).value_or(std::vector<GoogleEvent>{}),
                      optional_text(page, "nextPageToken")};
  });
}

std::optional<OutlookPage> read_outlook_page(std::string_view body) {
  return read_page<OutlookPage>(body, [](const core::Json& page) {
    auto value = optional_list(page, "value", read_outlook_event);
    if (!value) throw RejectedPage{};
    return OutlookPage{std::move(*value), optional_text(page, "@odata.nextLink")};
  });
}

}  // namespace quorvil::calendars
