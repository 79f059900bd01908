/*
 * Turns a response body into one page of events, or into nullopt when its shape is not the
 * expected one. The body is parsed into a tree, and nested readers go from page to event to time
 * or attendee, picking keys by name and ignoring the others. The first mismatch at any depth
 * throws through all of them to read_page, so no partly read page comes out. Texts are moved out
 * of the tree as they are read, so each key should be read once.
 */
#include "calendars/provider_pages.h"

#include "core/json_tree.h"

namespace quorvil::calendars {
namespace {

using core::JsonNode;
using Kind = JsonNode::Kind;

// Thrown inside a page reader only, caught at its edge.
struct RejectedPage {};

// The page's tree is the reader's own: its texts are taken, not copied.
JsonNode* member(JsonNode& object, std::string_view key) {
  for (auto& [name, value] : object.members) {
    // An explicit null answers like a missing key: {"summary": null} and {} both leave the summary
    // unset.
    if (name == key) return value.kind == Kind::Null ? nullptr : &value;
  }
  return nullptr;
}

JsonNode& object_of(JsonNode& value) {
  if (value.kind != Kind::Object) throw RejectedPage{};
  return value;
}

std::string text_of(JsonNode& value) {
  if (value.kind != Kind::String) throw RejectedPage{};
  // The node stays of kind String after the move, so a second read would pass the check and give a
  // moved-from text.
  return std::move(value.text);
}

std::optional<std::string> optional_text(JsonNode& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value) return std::nullopt;
  return text_of(*value);
}

std::string required_text(JsonNode& object, std::string_view key) {
  auto* value = member(object, key);
  // A null is refused here like a missing key, but an empty string passes.
  if (!value) throw RejectedPage{};
  return text_of(*value);
}

// A boolean accepts no null: a null is the wrong type, a missing key the default.
std::optional<bool> flag(JsonNode& object, std::string_view key) {
  for (const auto& [name, value] : object.members) {
    if (name != key) continue;
    if (value.kind != Kind::Boolean) throw RejectedPage{};
    return value.boolean;
  }
  return std::nullopt;
}

bool required_flag(JsonNode& object, std::string_view key) {
  auto value = flag(object, key);
  // Tests whether the flag was present, not its value: false is a valid answer.
  if (!value) throw RejectedPage{};
  return *value;
}

// The element type is whatever `read` returns; the calls inside decltype are never evaluated. An
// absent or null list stays nullopt, distinct from an empty array, and one refused element refuses
// the whole page.
template <class Read>
auto optional_list(JsonNode& object, std::string_view key, Read read)
    -> std::optional<std::vector<decltype(read(object))>> {
  auto* value = member(object, key);
  if (!value) return std::nullopt;
  if (value->kind != Kind::Array) throw RejectedPage{};
  std::vector<decltype(read(object))> out;
  out.reserve(value->elements.size());
  for (auto& item : value->elements) out.push_back(read(item));
  return out;
}

// Neither key is required and both may be set: {} gives a time with two unset fields, so users
// must check them. Text that is present but does not parse refuses the page.
GoogleTime read_google_time(JsonNode& value) {
  auto& object = object_of(value);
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

std::optional<GoogleTime> optional_google_time(JsonNode& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value) return std::nullopt;
  return read_google_time(*value);
}

GoogleAttendee read_google_attendee(JsonNode& value) {
  auto& object = object_of(value);
  auto name = optional_text(object, "displayName");
  return {std::move(name), flag(object, "resource").value_or(false)};
}

GoogleEvent read_google_event(JsonNode& value) {
  auto& object = object_of(value);
  GoogleEvent event;
  event.id = required_text(object, "id");
  event.summary = optional_text(object, "summary");
  event.start = optional_google_time(object, "start");
  event.end = optional_google_time(object, "end");
  event.status = optional_text(object, "status");
  event.attendees = optional_list(object, "attendees", read_google_attendee);
  return event;
}

std::optional<OutlookTime> optional_outlook_time(JsonNode& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value) return std::nullopt;
  auto& time = object_of(*value);
  // Once the time object exists both of its texts are required, while an absent or null object
  // merely leaves the event's time unset.
  auto date_time = required_text(time, "dateTime");
  return OutlookTime{std::move(date_time), required_text(time, "timeZone")};
}

OutlookAttendee read_outlook_attendee(JsonNode& value) {
  auto& object = object_of(value);
  OutlookAttendee attendee;
  attendee.type = optional_text(object, "type");
  // No emailAddress leaves the name unset; one that is not an object refuses the page.
  if (auto* address = member(object, "emailAddress")) attendee.name = optional_text(object_of(*address), "name");
  return attendee;
}

OutlookEvent read_outlook_event(JsonNode& value) {
  auto& object = object_of(value);
  OutlookEvent event;
  event.id = required_text(object, "id");
  event.subject = optional_text(object, "subject");
  event.start = optional_outlook_time(object, "start");
  event.end = optional_outlook_time(object, "end");
  event.original_start_time_zone = optional_text(object, "originalStartTimeZone");
  event.original_end_time_zone = optional_text(object, "originalEndTimeZone");
  // These two flags must be present, whereas hideAttendees and isOrganizer below default to false
  // when missing.
  event.is_all_day = required_flag(object, "isAllDay");
  event.is_cancelled = required_flag(object, "isCancelled");
  event.attendees = optional_list(object, "attendees", read_outlook_attendee);
  event.hide_attendees = flag(object, "hideAttendees").value_or(false);
  event.is_organizer = flag(object, "isOrganizer").value_or(false);
  event.web_link = optional_text(object, "webLink");
  return event;
}

// Read over the parsed tree itself: its members in order, a key given twice anywhere refusing
// the page as the strict parser does.
template <class Page, class Read>
std::optional<Page> read_page(std::string_view body, Read read) {
  auto tree = core::parse_json_tree(body);
  if (!tree || core::has_repeated_key(*tree)) return std::nullopt;
  try {
    // The tree ends with this call, so the page must own everything it holds. A top level that is
    // not an object throws here too and ends as nullopt.
    return read(object_of(*tree));
  } catch (const RejectedPage&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<GooglePage> read_google_page(std::string_view body) {
  return read_page<GooglePage>(body, [](JsonNode& page) {
    // A page without items is valid and empty, so its nextPageToken still reaches the caller.
    auto items = optional_list(page, "items", read_google_event).value_or(std::vector<GoogleEvent>{});
    return GooglePage{std::move(items), optional_text(page, "nextPageToken")};
  });
}

std::optional<OutlookPage> read_outlook_page(std::string_view body) {
  return read_page<OutlookPage>(body, [](JsonNode& page) {
    auto value = optional_list(page, "value", read_outlook_event);
    // Unlike Google's items, the list itself is required: {"value": []} is an empty page, {} is
    // refused.
    if (!value) throw RejectedPage{};
    return OutlookPage{std::move(*value), optional_text(page, "@odata.nextLink")};
  });
}

}  // namespace quorvil::calendars
