/*
 * Turns a job kind and the agent configuration into a route. resolve_model_job_route takes the
 * compatibility path at once unless both server flags are set; otherwise it fetches the account's
 * document, lets choose_relay judge it and maps the three-way answer to a failed, relay or
 * compatibility route. Failures travel as text inside the route. A document that yields an error
 * text is also dropped from the shared cache, though the running scope keeps its own reference to
 * it.
 */
#include "model_jobs/job_route.h"

#include <algorithm>

#include "core/code_points.h"
#include "core/log.h"
#include "model_jobs/routing_address.h"

namespace quorvil::model_jobs {
namespace {

using sidecars::ModelJobKind;
using sidecars::job_kind_wire_name;

constexpr std::string_view kRouteLogTarget = "model_jobs";

// Only this function sets error_transient, the flag refresh_transcript_correction_route tests
// before it tries again. The pin stops a job without a usable route from running on some default
// model.
ModelJobRoute failed_route(settings::OpencodeConfig config, ModelJobKind kind, std::string error, bool transient) {
  ModelJobRoute route;
  route.config = std::move(config);
  route.error = std::move(error);
  route.model_pinned = true;
  route.error_transient = transient;
  route.kind = kind;
  return route;
}

// The result points into the map, so it is good only while the document that owns the map is
// alive. Null means the key is absent.
template <class Map>
const typename Map::mapped_type* entry(const Map& map, std::string_view key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// The output limit may equal the context window but not exceed it: a window of 4096 with a limit
// of 4096 passes, a limit of 4097 fails.
bool valid_profile(const sidecars::Profile& p) {
  return is_valid_model_id(p.model) && p.channel_id != 0 && (p.protocol == "chat_completions" || p.protocol == "responses") &&
         p.context_window >= 4096 && p.output_limit >= 1 && p.output_limit <= p.context_window;
}

// The order of the checks sets their priority: compatibility mode wins over everything, then a
// refusal recorded for the kind asked for, and only then are profiles looked at.
RelayChoice choose_relay(const sidecars::JobProfileDocument& document, std::string_view address, ModelJobKind kind) {
  if (document.compatibility) return std::monostate{};
  const std::string_view asked = job_kind_wire_name(kind);
  if (const auto* refusal = entry(document.errors, asked)) {
    return "Quorvil " + std::string(asked) + " profile: " + *refusal;
  }
  ModelJobKind used = kind;
  // A visual report without a profile of its own may borrow the meeting summary's. A legacy entry
  // of its own comes first and selects compatibility routing; a refusal of the summary blocks the
  // loan.
  if (kind == ModelJobKind::VisualReport) {
    const std::string_view summary = job_kind_wire_name(ModelJobKind::MeetingSummary);
    if (entry(document.profiles, asked)) {
      used = kind;
    } else if (entry(document.legacy, asked)) {
      return std::monostate{};
    } else if (const auto* refusal = entry(document.errors, summary)) {
      return "Quorvil " + std::string(summary) + " profile: " + *refusal;
    } else {
      used = ModelJobKind::MeetingSummary;
    }
  }
  const std::string name(job_kind_wire_name(used));
  const sidecars::Profile* profile = entry(document.profiles, name);
  if (!profile) return "Configure the Quorvil " + name + " job profile";
  if (!valid_profile(*profile)) return "Invalid Quorvil " + name + " job profile";
  // The capability checks go by the profile in use, so a visual report on a borrowed profile is
  // judged as a meeting summary.
  if ((used == ModelJobKind::ImageReview || used == ModelJobKind::ScreenshotTerminology) && !profile->image_input) {
    return std::string("Quorvil screenshot profile requires image input");
  }
  if (used == ModelJobKind::TaskExecution && !profile->tool_use) {
    return std::string("Quorvil execution profile requires tool use");
  }
  // An empty effort means none is configured and passes; any other must be in the profile's own
  // supported list.
  if (!profile->reasoning_effort.empty() &&
      std::find(profile->supported_reasoning.begin(), profile->supported_reasoning.end(), profile->reasoning_effort) ==
          profile->supported_reasoning.end()) {
    return std::string("Unsupported configured reasoning effort");
  }
  auto base = normalize_routing_base(address);
  if (!base) return base.error().message;
  sidecars::ResolvedJobProfile resolved;
  resolved.version = document.version;
  resolved.job = name;
  resolved.profile = *profile;
  // With base B and version v3 this gives B/api/model-job-relay/v3/, then the job name and /v1.
  // The name is that of the profile in use, not always the kind asked for.
  resolved.relay_base = *base + "/api/model-job-relay/" + document.version + "/" + name + "/v1";
  return resolved;
}

}  // namespace

// The document must not be null, as it is dereferenced at once.
RelayChoice build_job_relay_route(const SharedJobProfiles& document, std::string_view address, ModelJobKind kind,
                                  JobProfileCache& cache) {
  RelayChoice choice = choose_relay(document->document, address, kind);
  if (std::holds_alternative<std::string>(choice)) {
    const std::shared_ptr<ModelJobScope> scope = current_model_job_scope();
    // Entries are keyed by storage scope id, so without one there is nothing to drop. Passing the
    // document's pointer spares a newer document stored under the same key.
    if (scope && scope->account_storage_scope_id()) {
      cache.remove_document(*scope->account_storage_scope_id(), document->account_key, document.get());
    }
  }
  return choice;
}

ModelJobRoute build_legacy_job_route(settings::OpencodeConfig config, std::optional<std::string_view> legacy_model,
                                     ModelJobKind kind) {
  ModelJobRoute route;
  route.kind = kind;
  // Only one prefix is dropped: "openai-codex/m1" leaves "m1" and becomes "openai/m1". An id that
  // still holds a slash, as "other/m1" does, is invalid; the configuration then stays as it was
  // and the job unpinned.
  if (legacy_model) {
    std::string_view rest = *legacy_model;
    if (rest.size() >= 7 && rest.starts_with("openai/")) {
      rest.remove_prefix(7);
    } else if (rest.size() > 12 && rest.starts_with("openai-codex/")) {
      rest.remove_prefix(13);
    }
    if (is_valid_model_id(rest)) {
      config.model = "openai/" + std::string(rest);
      // The configured variant was chosen for the model being replaced, so it goes, except for
      // task execution, which keeps it.
      if (kind != ModelJobKind::TaskExecution) config.variant.reset();
      route.model_pinned = true;
    }
  }
  route.config = std::move(config);
  return route;
}

ModelJobRoute select_profile_route(settings::OpencodeConfig config, sidecars::ResolvedJobProfile resolved,
                                   ModelJobKind kind) {
  // Logged before the profile is moved into the route. The job shown is the kind asked for, which
  // can differ from resolved.job when a profile is borrowed.
  core::log::info(kRouteLogTarget, "Quorvil job profile selected",
                  {{"job", job_kind_wire_name(kind)},
                   {"version", resolved.version},
                   {"model", resolved.profile.model},
                   {"protocol", resolved.profile.protocol},
                   {"reasoning", resolved.profile.reasoning_effort}});
  ModelJobRoute route;
  route.config = std::move(config);
  route.resolved = std::move(resolved);
  route.model_pinned = true;
  route.kind = kind;
  return route;
}

core::Task<ModelJobRoute> resolve_model_job_route(settings::OpencodeConfig config, ModelJobKind kind,
                                                  JobProfileCache& cache, ProfileFetchOptions options) {
  if (!(config.use_velterand_server && config.override_global_config)) {
    co_return build_legacy_job_route(std::move(config), std::nullopt, kind);
  }
  auto document = co_await fetch_job_profiles(config.server_base_url, config.user_token, cache, options);
  if (!document) {
    co_return failed_route(std::move(config), kind, std::move(document.error().message), document.error().error_transient);
  }
  RelayChoice choice = build_job_relay_route(*document, config.server_base_url, kind, cache);
  // Errors found in the document itself are not transient, so the later refresh skips them.
  if (auto* error = std::get_if<std::string>(&choice)) co_return failed_route(std::move(config), kind, std::move(*error), false);
  if (auto* resolved = std::get_if<sidecars::ResolvedJobProfile>(&choice)) {
    co_return select_profile_route(std::move(config), std::move(*resolved), kind);
  }
  const std::string_view name = job_kind_wire_name(kind);
  core::log::info(kRouteLogTarget, "Quorvil legacy model routing compatibility mode", {{"job", name}});
  const auto& legacy = (*document)->document.legacy;
  const std::string* model = entry(legacy, name);
  // The legacy table has the same fallback as the profiles: a visual report without an entry uses
  // the meeting summary's.
  if (!model && kind == ModelJobKind::VisualReport) model = entry(legacy, job_kind_wire_name(ModelJobKind::MeetingSummary));
  std::optional<std::string_view> legacy_model;
  // This view points into the document, which the local shared pointer keeps alive until the call
  // below has copied the text.
  if (model) legacy_model = *model;
  co_return build_legacy_job_route(std::move(config), legacy_model, kind);
}

std::optional<ModelJobRoute> refresh_transcript_correction_route(const ModelJobRoute& route) {
  if (route.kind != ModelJobKind::TranscriptCorrection || !route.error_transient) return std::nullopt;
  auto base = normalize_routing_base(route.config.server_base_url);
  if (!base) return std::nullopt;
  const std::string key = routing_account_key(*base, route.config.user_token);
  const std::shared_ptr<ModelJobScope> scope = current_model_job_scope();
  if (!scope) return std::nullopt;
  const SharedJobProfiles document = scope->document();
  // The key is rebuilt from the route's address and token, so a document fetched for another
  // account is not used.
  if (!document || document->account_key != key) return std::nullopt;
  RelayChoice choice = build_job_relay_route(document, route.config.server_base_url, ModelJobKind::TranscriptCorrection);
  auto* resolved = std::get_if<sidecars::ResolvedJobProfile>(&choice);
  if (!resolved) return std::nullopt;
  return select_profile_route(route.config, std::move(*resolved), ModelJobKind::TranscriptCorrection);
}

bool is_valid_model_id(std::string_view text) {
  // The limit counts bytes, not characters: 100 two-byte characters just fit.
  if (text.empty() || text.size() > 200 || text.find('/') != std::string_view::npos) return false;
  for (char32_t c : core::utf8_to_code_points(text))
    if (core::is_unicode_whitespace(c)) return false;
  return true;
}

}  // namespace quorvil::model_jobs
