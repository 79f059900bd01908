/*
 * Decides by event name how much of a diagnostics payload is kept. The name is first sorted into a
 * class, and a name in no table ends with nullopt. Model-job payloads are rebuilt by
 * summarize_model_job_details, processing payloads are reduced inside their `details` member and
 * wrapped again, and the others pass through one shared list of keys, with a category added for
 * failures. Members are copied by key and type into a new object, so a new member stays out until
 * it is named here. No state is kept between calls.
 */
#include "diagnostics/diagnostic_filter.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "diagnostics/diagnostic_uuid.h"

namespace quorvil::diagnostics {
namespace {

using namespace std::string_view_literals;

// Keys are matched exactly as the payloads spell them, which is why snake_case and camelCase stand
// side by side. The value must also be a boolean or a number: a text under "count" is dropped.
constexpr std::array kCounterKeys = {
    "elapsed_ms"sv, "start_offset_ms"sv, "end_offset_ms"sv, "offset_ms"sv,    "attempt"sv,    "success"sv,
    "reached_end"sv, "hit"sv,            "count"sv,         "reference_count"sv, "has_context_files"sv,
    "candidates"sv, "relevant"sv,        "irrelevant"sv,    "uncertain"sv,    "failed"sv,     "failed_placements"sv,
    "terms"sv,      "persisted"sv,       "httpStatus"sv,    "elapsedMs"sv,    "networkMs"sv,  "timeout"sv,
    "connect"sv,
};

// A stage name outside this list is left out while the timings beside it stay, so a renamed stage
// loses its name in the reduced lines until the new one is added.
constexpr std::array kKeptStages = {
    "send"sv,
    "http"sv,
    "setup"sv,
    "ended"sv,
    "parse"sv,
    "decode"sv,
    "prepare"sv,
    "transcript_correction"sv,
    "transcript_persistence"sv,
    "correction_agent_setup"sv,
    "file_copy_and_session_setup"sv,
    "context_parsing_and_keyterms"sv,
    "batch_transcription_or_cache"sv,
    "screenshot_replay_if_enabled"sv,
    "result_merge_persistence_and_ui"sv,
    "media_read_and_asr_configuration"sv,
    "audio_chunking_and_asr_configuration"sv,
    "transcript_validation_and_agent_setup"sv,
    "terminology_and_transcript_correction"sv,
    "pending_screenshot_decisions_and_saves"sv,
    "screenshot_group_preparation_and_review"sv,
    "capture_stop_asr_drain_and_audio_archive"sv,
    "batch_transcription_or_realtime_selection"sv,
    "summary_tasks_and_citations_including_retries"sv,
    "reference_selection_and_screenshot_terminology"sv,
};

constexpr std::array kKeptModes = {"Batch"sv, "Realtime"sv, "RealtimeBatch"sv};
// Checked against the `kind` beside a processing payload's `details`, not inside it.
constexpr std::array kKeptKinds = {"live_finish"sv, "correction_breakdown"sv, "video_or_audio_import"sv};

constexpr std::array kModelJobEvents = {
    "model_job_profile"sv,      "model_job_request_started"sv, "model_job_request_finished"sv,
    "review_configuration"sv,   "review_request_started"sv,    "review_request_finished"sv,
    "review_usage"sv,
};
// These events carry their values one level down, under `details`, as the lines of the processing
// timer do. An event added here whose payload lacks that member is dropped.
constexpr std::array kProcessingEvents = {
    "processing_started"sv, "processing_stage_started"sv, "processing_stage_finished"sv,
    "processing_finished"sv, "asr_mode"sv,                "summary_attempt"sv,
    "transcript_cache"sv,   "reference_source"sv,         "correction_result"sv,
};
constexpr std::array kPlainEvents = {"review_completed"sv, "glossary_completed"sv};

struct FailureEvent {
  std::string_view event;
  std::string_view category;  // empty: decided from the payload
};
// The first entry has no fixed category, so failure_category falls through to the flags of the
// payload for it.
constexpr std::array kFailureEvents = {
    FailureEvent{"network_error", ""},
    FailureEvent{"review_failed", "review_failure"},
    FailureEvent{"replay_failed", "replay_failure"},
    FailureEvent{"glossary_failed", "glossary_failure"},
    FailureEvent{"options_persist_failed", "storage_failure"},
    FailureEvent{"speech_association_failed", "storage_failure"},
};
constexpr std::string_view kHttpStatusEvent = "review_http_status";

// Looked up in the payload first and then in the profile record. All of them pass only as numbers
// or booleans, so a `group_id` given as text is dropped.
constexpr std::array kModelJobCounters = {
    "elapsed_ms"sv, "group_id"sv,  "channel_id"sv, "channel_type"sv,  "image_count"sv,    "http_status"sv,
    "provider_http_status"sv, "success"sv, "completed"sv, "compatibility"sv, "usage_reported"sv,
};
constexpr std::array kGenerationKeys = {"temperature"sv, "top_p"sv, "max_output_tokens"sv};
constexpr std::array kUsageKeys = {
    "input_tokens"sv,     "output_tokens"sv,    "prompt_tokens"sv,       "completion_tokens"sv,
    "total_tokens"sv,     "reasoning_tokens"sv, "cached_input_tokens"sv, "cache_write_tokens"sv,
};
// A category outside this list is not copied, which keeps error messages out of the summary.
constexpr std::array kErrorCategories = {
    "job_tools_disallowed"sv,      "job_images_disallowed"sv,     "reply_correlation_failed"sv,
    "transport_or_cancellation"sv, "sidecar_or_provider_error"sv, "profile_validation_or_lookup"sv,
};
// What an HTTP failure takes over from the model-job summary. Its status is not among them: that
// arrives as `httpStatus` through kCounterKeys.
constexpr std::array kHttpStatusSummaryKeys = {"job"sv, "model"sv, "group_id"sv, "protocol"sv, "request_id"sv};

enum class EventClass { ModelJob, Processing, Plain, Failure, HttpStatus };

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The tables share no name, so the order of the tests does not change the answer.
std::optional<EventClass> event_class(std::string_view event) {
  if (listed(kModelJobEvents, event)) return EventClass::ModelJob;
  if (listed(kProcessingEvents, event)) return EventClass::Processing;
  if (listed(kPlainEvents, event)) return EventClass::Plain;
  if (event == kHttpStatusEvent) return EventClass::HttpStatus;
  for (const auto& failure : kFailureEvents) {
    if (failure.event == event) return EventClass::Failure;
  }
  return std::nullopt;
}

// The member `key` of `object`, or null when `object` is no object or lacks it.
const core::Json* member(const core::Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

// Only a JSON boolean counts: a missing member, 1 and "true" all give false.
bool is_true(const core::Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

bool is_counter_value(const core::Json& value) { return value.is_boolean() || value.is_number(); }

template <std::size_t N>
bool is_listed_string(const core::Json* value, const std::array<std::string_view, N>& names) {
  return value != nullptr && value->is_string() && listed(names, value->get_ref<const std::string&>());
}

// Accepts 1 to 200 bytes of ASCII letters, digits and the five marks below. Spaces are refused,
// which keeps sentences out: "a/b-1.5" passes, "not found" does not.
bool is_identifier(const core::Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 200) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '_';
  });
}

// The first present source decides: an identifier is copied, anything else leaves the key out.
void copy_identifier(core::Json& out, std::string_view key, const core::Json* first, const core::Json* second) {
  // A member that holds JSON null is present too, so it wins over the second source and the key is
  // left out.
  const core::Json* chosen = first != nullptr ? first : second;
  if (chosen != nullptr && is_identifier(*chosen)) out[std::string(key)] = *chosen;
}

// Only tests the text; the caller copies it as written, without reformatting.
bool is_rfc3339_text(const core::Json& value) {
  return value.is_string() && core::parse_rfc3339(value.get_ref<const std::string&>()).has_value();
}

bool is_http_failure_status(const core::Json* status) {
  if (status == nullptr) return false;
  // The unsigned case comes first because is_number_integer is also true for unsigned values, and
  // a very large one could turn negative as int64. 404 gives true; 399, 404.0 and "404" give
  // false.
  if (status->is_number_unsigned()) return status->get<std::uint64_t>() >= 400;
  if (status->is_number_integer()) return status->get<std::int64_t>() >= 400;
  return false;
}

// Adds to `out` and leaves its other members alone. A member of the wrong type is skipped by
// itself, and a source that is no object adds nothing.
void copy_kept_members(core::Json& out, const core::Json& source) {
  if (!source.is_object()) return;
  for (auto key : kCounterKeys) {
    const auto* value = member(&source, key);
    if (value != nullptr && is_counter_value(*value)) out[std::string(key)] = *value;
  }
  if (const auto* stage = member(&source, "stage"); is_listed_string(stage, kKeptStages)) out["stage"] = *stage;
  if (const auto* mode = member(&source, "mode"); is_listed_string(mode, kKeptModes)) out["mode"] = *mode;
}

// The order sets the priority: with both flags true the answer is "timeout". For `httpStatus` its
// presence is enough, whatever its value, so {"timeout": false, "httpStatus": 502} gives
// "http_or_response".
std::string_view network_failure_category(const core::Json& details) {
  if (is_true(member(&details, "timeout"))) return "timeout";
  if (is_true(member(&details, "connect"))) return "connection";
  if (member(&details, "httpStatus") != nullptr) return "http_or_response";
  return "request_or_response";
}

std::string_view failure_category(std::string_view event, const core::Json& details) {
  if (event == kHttpStatusEvent) return "http_or_response";
  for (const auto& failure : kFailureEvents) {
    if (failure.event == event && !failure.category.empty()) return failure.category;
  }
  return network_failure_category(details);
}

// Rebuilds the outer object of a processing line around the reduced `inner`. `details` is written
// even when it is empty, while an unlisted kind or an unreadable run id just leaves its key out.
core::Json processing_result(const core::Json& details, core::Json inner) {
  core::Json result = core::Json::object();
  result["details"] = std::move(inner);
  if (const auto* kind = member(&details, "kind"); is_listed_string(kind, kKeptKinds)) result["kind"] = *kind;
  if (const auto* id = member(&details, "processing_run_id"); id != nullptr && id->is_string()) {
    // The id is stored in its canonical form, so lines of one run match even when their payloads
    // spell the id differently.
    if (auto canonical = canonical_uuid_any_form(id->get_ref<const std::string&>())) {
      result["processing_run_id"] = *canonical;
    }
  }
  return result;
}

}  // namespace

// The result has no `profile`, so reducing it a second time reads the same members from the
// payload itself and gives the same result.
core::Json summarize_model_job_details(const core::Json& details) {
  const core::Json* profile = member(&details, "profile");
  const core::Json* inner_profile = member(profile, "profile");
  // The model settings may sit two levels down, at `details.profile.profile`. When that is an
  // object, it alone supplies the model names and the generation settings; otherwise the payload
  // is its own record.
  const core::Json* record = inner_profile != nullptr && inner_profile->is_object() ? inner_profile : &details;

  core::Json out = core::Json::object();
  // The payload's own job wins over the profile's, but for the version the profile comes first.
  copy_identifier(out, "job", member(&details, "job"), member(profile, "job"));
  copy_identifier(out, "version", member(profile, "version"), member(&details, "version"));
  for (auto key : {"model"sv, "resolved_model"sv, "protocol"sv, "reasoning_effort"sv}) {
    copy_identifier(out, key, member(record, key), nullptr);
  }
  for (auto key : {"request_id"sv, "processing_run_id"sv}) copy_identifier(out, key, member(&details, key), nullptr);

  for (auto key : kModelJobCounters) {
    const core::Json* value = member(&details, key);
    // Only a missing member falls back to the record. A text `http_status` in the payload drops
    // the key, even if the record holds a number.
    if (value == nullptr) value = member(record, key);
    if (value != nullptr && is_counter_value(*value)) out[std::string(key)] = *value;
  }

  core::Json generation = core::Json::object();
  const core::Json* generation_source = member(record, "generation");
  for (auto key : kGenerationKeys) {
    const auto* value = member(generation_source, key);
    if (value != nullptr && value->is_number()) generation[std::string(key)] = *value;
  }
  if (!generation.empty()) out["generation"] = std::move(generation);

  core::Json usage = core::Json::object();
  const core::Json* usage_source = member(&details, "usage");
  for (auto key : kUsageKeys) {
    const auto* value = member(usage_source, key);
    if (value != nullptr && value->is_number()) usage[std::string(key)] = *value;
  }
  // Unlike `generation`, which is left out when empty, `usage` is always written: null tells that
  // no token count was found.
  out["usage"] = usage.empty() ? core::Json(nullptr) : std::move(usage);

  for (auto key : {"started_at"sv, "ended_at"sv}) {
    const auto* value = member(&details, key);
    if (value != nullptr && is_rfc3339_text(*value)) out[std::string(key)] = *value;
  }

  // Any error that is not null gives this default category without its text being copied. The test
  // for a listed `error_category` must follow, so that the more exact word replaces the default.
  if (const auto* error = member(&details, "error"); error != nullptr && !error->is_null()) {
    out["error_category"] = "profile_validation_or_lookup";
  }
  if (const auto* category = member(&details, "error_category"); is_listed_string(category, kErrorCategories)) {
    out["error_category"] = *category;
  }
  // A single value is accepted here; any other text is left out.
  if (const auto* category = member(&details, "failure_category");
      category != nullptr && category->is_string() && category->get_ref<const std::string&>() == "transport_or_response") {
    out["failure_category"] = "transport_or_response";
  }
  return out;
}

// Model jobs return early because their summary is already the whole payload. The other classes
// share the steps below, each adding what it needs around copy_kept_members.
std::optional<core::Json> filter_diagnostic_details(std::string_view event, const core::Json& details) {
  auto found = event_class(event);
  if (!found) return std::nullopt;
  const EventClass kind = *found;
  if (kind == EventClass::ModelJob) return summarize_model_job_details(details);

  core::Json out = core::Json::object();
  if (kind == EventClass::HttpStatus) {
    // A missing status or one below 400 drops the whole event, not just the member.
    if (!is_http_failure_status(member(&details, "httpStatus"))) return std::nullopt;
    auto summary = summarize_model_job_details(details);
    for (auto key : kHttpStatusSummaryKeys) {
      if (const auto* value = member(&summary, key)) out[std::string(key)] = *value;
    }
  }

  const core::Json* source = &details;
  if (kind == EventClass::Processing) {
    source = member(&details, "details");
    // Without `details` there is nothing to reduce and the event is dropped. A `details` that is
    // no object still gives a line, with an empty object in its place.
    if (source == nullptr) return std::nullopt;
  }
  copy_kept_members(out, *source);

  if (kind == EventClass::Failure || kind == EventClass::HttpStatus) {
    // The category is worked out here; one already in the payload is not copied by the steps
    // above.
    out["failure_category"] = std::string(failure_category(event, details));
  }
  if (kind == EventClass::Processing) return processing_result(details, std::move(out));
  return out;
}

}  // namespace quorvil::diagnostics
