// The kinds of model job and the job profiles that the product server publishes for them:
// for each kind the model, protocol, limits and capabilities a job must use. These records
// own their JSON forms; fetching the document and choosing a route happen elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::sidecars {

// The stored value is the order below, which every per-kind table follows.
enum class ModelJobKind : std::uint8_t {
  MeetingSummary,
  VisualReport,
  ImageReview,
  ScreenshotTerminology,
  TranscriptCorrection,
  TaskExecution,
};

constexpr auto json_variants(ModelJobKind) {
  return core::variants<ModelJobKind>("ModelJobKind", {{ModelJobKind::MeetingSummary, "meeting_summary"},
                                                       {ModelJobKind::VisualReport, "visual_report"},
                                                       {ModelJobKind::ImageReview, "image_review"},
                                                       {ModelJobKind::ScreenshotTerminology, "screenshot_terminology"},
                                                       {ModelJobKind::TranscriptCorrection, "transcript_correction"},
                                                       {ModelJobKind::TaskExecution, "task_execution"}});
}

// "meeting_summary", ...: the name in addresses, logs and the document's maps.
std::string_view job_kind_wire_name(ModelJobKind kind);
std::optional<ModelJobKind> job_kind_from_wire_name(std::string_view name);

// One job profile as the server sends it: an object (other keys ignored) or an array of the
// thirteen values in this order.
struct Profile {
  std::string model;
  std::optional<std::string> resolved_model;
  std::optional<std::uint32_t> channel_type;
  std::uint32_t channel_id = 0;
  std::string protocol;  // "chat_completions" or "responses"
  bool image_input = false;
  bool tool_use = false;
  std::string reasoning_effort;
  std::vector<std::string> supported_reasoning;
  std::vector<std::string> supported_generation;
  core::Json generation;  // carried through unchanged; null when absent
  std::uint64_t context_window = 0;
  std::uint64_t output_limit = 0;

  bool operator==(const Profile&) const = default;

  static constexpr auto fields() {
    return core::record<Profile>(
        "Profile", core::field("model", &Profile::model), core::field("resolved_model", &Profile::resolved_model),
        core::field("channel_type", &Profile::channel_type), core::field("channel_id", &Profile::channel_id),
        core::field("protocol", &Profile::protocol), core::field("image_input", &Profile::image_input),
        core::field("tool_use", &Profile::tool_use),
        core::field("reasoning_effort", &Profile::reasoning_effort).or_default(),
        core::field("supported_reasoning", &Profile::supported_reasoning).or_default(),
        core::field("supported_generation", &Profile::supported_generation).or_default(),
        core::field("generation", &Profile::generation).or_default(),
        core::field("context_window", &Profile::context_window), core::field("output_limit", &Profile::output_limit));
  }
};

// The body of the profile endpoint: an object or an array of the six values in this order
// (missing trailing values take their defaults). Keys of the maps that name no job kind are
// kept and never looked up.
struct JobProfileDocument {
  std::uint32_t schema_version = 0;
  std::string version;
  bool compatibility = false;
  std::map<std::string, Profile, std::less<>> profiles;
  std::map<std::string, std::string, std::less<>> errors;
  std::map<std::string, std::string, std::less<>> legacy;

  bool operator==(const JobProfileDocument&) const = default;

  static constexpr auto fields() {
    return core::record<JobProfileDocument>(
        "JobProfileDocument", core::field("schema_version", &JobProfileDocument::schema_version).or_default(),
        core::field("version", &JobProfileDocument::version).or_default(),
        core::field("compatibility", &JobProfileDocument::compatibility).or_default(),
        core::field("profiles", &JobProfileDocument::profiles).or_default(),
        core::field("errors", &JobProfileDocument::errors).or_default(),
        core::field("legacy", &JobProfileDocument::legacy).or_default());
  }
};

// The profile chosen for one job.
struct ResolvedJobProfile {
  std::string version;
  std::string job;  // the kind whose profile was used
  Profile profile;
  std::string relay_base;  // <server>/api/model-job-relay/<version>/<job>/v1

  bool operator==(const ResolvedJobProfile&) const = default;

  static constexpr auto fields() {
    return core::record<ResolvedJobProfile>("ResolvedJobProfile", core::field("version", &ResolvedJobProfile::version),
                                            core::field("job", &ResolvedJobProfile::job),
                                            core::field("profile", &ResolvedJobProfile::profile),
                                            core::field("relay_base", &ResolvedJobProfile::relay_base));
  }
};

// A key given twice anywhere, a missing required field or a value of the wrong type fails the
// whole document with the reader's message.
core::Result<JobProfileDocument> parse_job_profile_document(std::string_view text);

// {"version","job","profile":{thirteen keys, absent values null},"relay_base"} in field order.
core::Json to_json_job_profile(const ResolvedJobProfile& resolved);
// The same, compact: a changed profile changes this text.
std::string job_profile_json_text(const ResolvedJobProfile& resolved);

}  // namespace quorvil::sidecars
