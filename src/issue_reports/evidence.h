// The bounded evidence of a problem report: events of four sources with no free text in them,
// at most 20 per source and 131,072 bytes in all, and one flag saying whether anything was
// left out or could not be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::issue_reports {

enum class EvidenceSource { Processing, Visual, Speakers, App };

inline constexpr std::size_t kMaxEventsPerSource = 20;
inline constexpr std::size_t kMaxEventsBytes = 131072;

std::string_view source_name(EvidenceSource source);
std::optional<EvidenceSource> source_named(std::string_view name);

struct EvidenceEvent {
  EvidenceSource source = EvidenceSource::App;
  std::string event;
  std::int64_t recorded_at_ms = 0;
  core::Json details = core::Json::object();  // keys in byte order
};

struct Evidence {
  std::vector<EvidenceEvent> events;
  bool limited = false;
};

// {"source","event","recordedAtMs","details"}
core::Json event_json(const EvidenceEvent& event);
// {"events","limited"}
core::Json evidence_json(const Evidence& evidence);

// Read back from the front end: every key required, `source` one of the four names,
// `recordedAtMs` a 64-bit integer, `details` an object; other keys ignored.
core::Result<Evidence> read_evidence(const core::Json& value);

// The member `key` of `object`; null when `object` is no object or has no such member.
const core::Json* json_member(const core::Json& object, std::string_view key);

// A JSON integer within the signed 64-bit range; nullopt for anything else.
std::optional<std::int64_t> signed_integer(const core::Json& value);

// Adds one source's events: the batch is sorted by time (stably) and cut to its newest 20;
// then the oldest events of the whole list go while its compact JSON is over 131,072 bytes.
void push_evidence(Evidence& evidence, std::vector<EvidenceEvent> batch);

// Stable sort of the whole list by time, oldest first.
void sort_evidence(Evidence& evidence);

}  // namespace quorvil::issue_reports
