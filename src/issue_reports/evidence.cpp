/*
 * Converts a report's evidence to and from JSON and keeps it within its limits. Collectors gather
 * one source's events and hand them to push_evidence, which appends them behind the earlier ones
 * and trims; sort_evidence then puts all sources into one time order. read_evidence accepts the
 * shape that evidence_json writes and answers with an error when something does not fit.
 * json_member and signed_integer do the type checks that the other evidence readers rely on as
 * well.
 */
#include "issue_reports/evidence.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace quorvil::issue_reports {
namespace {

// Indexed by the value of EvidenceSource, so the order must be that of the enumerators: Visual is
// 1 and gives "visual". source_named casts the index back, so a new source has to be added at the
// same position in both.
constexpr std::array<std::string_view, 4> kSourceNames = {"processing", "visual", "speakers", "app"};

bool by_time(const EvidenceEvent& a, const EvidenceEvent& b) { return a.recorded_at_ms < b.recorded_at_ms; }

core::Result<EvidenceEvent> read_event(const core::Json& value) {
  if (!value.is_object()) return core::fail("evidence event is not an object");
  const auto* source = json_member(value, "source");
  const auto* event = json_member(value, "event");
  const auto* at = json_member(value, "recordedAtMs");
  const auto* details = json_member(value, "details");
  if (!source || !source->is_string()) return core::fail("evidence event has no source");
  auto named = source_named(source->get_ref<const std::string&>());
  if (!named) return core::fail("evidence event has an unknown source");
  if (!event || !event->is_string()) return core::fail("evidence event has no event name");
  const auto millis = at ? signed_integer(*at) : std::nullopt;
  if (!millis) return core::fail("evidence event has no integer recordedAtMs");
  if (!details || !details->is_object()) return core::fail("evidence event has no details object");
  return EvidenceEvent{*named, event->get<std::string>(), *millis, *details};
}

// Measures the array as it would be written, brackets and commas included, by building it anew on
// each call.
std::size_t events_bytes(const std::vector<EvidenceEvent>& events) {
  core::Json array = core::Json::array();
  for (const auto& event : events) array.push_back(event_json(event));
  return core::to_compact_json(array).size();
}

}  // namespace

const core::Json* json_member(const core::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::int64_t> signed_integer(const core::Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The JSON library can hold a positive integer as unsigned, and converting one beyond the signed
  // range would change its value: 9223372036854775807 passes, 9223372036854775808 gives nullopt. A
  // float such as 1.0 has already been refused above.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > kLargest) return std::nullopt;
  return value.get<std::int64_t>();
}

std::string_view source_name(EvidenceSource source) { return kSourceNames[static_cast<std::size_t>(source)]; }

std::optional<EvidenceSource> source_named(std::string_view name) {
  for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
    if (kSourceNames[i] == name) return static_cast<EvidenceSource>(i);
  }
  return std::nullopt;
}

core::Json event_json(const EvidenceEvent& event) {
  core::Json out = core::Json::object();
  out["source"] = std::string(source_name(event.source));
  out["event"] = event.event;
  out["recordedAtMs"] = event.recorded_at_ms;
  out["details"] = event.details;
  return out;
}

core::Json evidence_json(const Evidence& evidence) {
  core::Json events = core::Json::array();
  for (const auto& event : evidence.events) events.push_back(event_json(event));
  core::Json out = core::Json::object();
  out["events"] = std::move(events);
  out["limited"] = evidence.limited;
  return out;
}

core::Result<Evidence> read_evidence(const core::Json& value) {
  if (!value.is_object()) return core::fail("evidence is not an object");
  const auto* events = json_member(value, "events");
  const auto* limited = json_member(value, "limited");
  if (!events || !events->is_array()) return core::fail("evidence has no events array");
  if (!limited || !limited->is_boolean()) return core::fail("evidence has no limited flag");
  Evidence evidence;
  evidence.limited = limited->get<bool>();
  // One refused entry fails the whole reading, so the caller gets all the events or an error.
  for (const auto& entry : *events) evidence.events.push_back(QV_TRY(read_event(entry)));
  return evidence;
}

void push_evidence(Evidence& evidence, std::vector<EvidenceEvent> batch) {
  // The sort has to come before the cut, which keeps the tail of the batch: of 23 events the 3
  // oldest go. The stable sort keeps equal times in arrival order, so the earlier arrival is cut
  // first.
  std::stable_sort(batch.begin(), batch.end(), by_time);
  auto first = batch.begin();
  if (batch.size() > kMaxEventsPerSource) {
    evidence.limited = true;
    first = batch.end() - static_cast<std::ptrdiff_t>(kMaxEventsPerSource);
  }
  evidence.events.insert(evidence.events.end(), std::make_move_iterator(first), std::make_move_iterator(batch.end()));
  // The size is measured again after each removal. An event too large on its own goes as well,
  // after those in front of it. `limited` is only ever set here, so a loss noted by an earlier
  // push stays noted.
  while (!evidence.events.empty() && events_bytes(evidence.events) > kMaxEventsBytes) {
    evidence.events.erase(evidence.events.begin());
    evidence.limited = true;
  }
}

void sort_evidence(Evidence& evidence) { std::stable_sort(evidence.events.begin(), evidence.events.end(), by_time); }

}  // namespace quorvil::issue_reports
