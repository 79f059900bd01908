#include "agent/routing_compare.h"

#include <unistd.h>

#include <fmt/format.h>

#include "agent/agent_home.h"
#include "agent/agent_log_events.h"
#include "agent/credential_tag.h"
#include "agent/enabled_providers.h"
#include "agent/job_registration.h"
#include "agent/managed_sidecar.h"
#include "agent/json_members.h"
#include "core/log.h"

namespace quorvil::agent {
namespace {

bool mismatch(const std::string& line) {
  core::log::warn(kRoutingTarget, line);
  return false;
}

// The debug form of an optional text: Some("...") with the usual escapes, or None.
std::string debug_text(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return "None";
  return fmt::format("Some({})", value->dump());
}

// `value.outer.inner`, or null when any step is missing.
const nlohmann::json& nested_or_null(const nlohmann::json& value, std::string_view outer, std::string_view inner) {
  static const nlohmann::json null_value;
  const nlohmann::json* first = json_member(value, outer);
  if (first == nullptr) return null_value;
  const nlohmann::json* second = json_member(*first, inner);
  return second == nullptr ? null_value : *second;
}

// The tag of the entry's options.apiKey when it is text.
std::optional<std::string> api_key_tag(const nlohmann::json& entry) {
  const nlohmann::json* options = json_member(entry, "options");
  const nlohmann::json* key = options ? json_member(*options, "apiKey") : nullptr;
  if (key == nullptr || !key->is_string()) return std::nullopt;
  return credential_tag(key->get_ref<const std::string&>());
}

// Whether every provider the configuration names is one a model job registered: a server that
// only jobs have configured has not been routed for plain use yet, and a plain turn routes it
// in place.
bool only_job_registrations(const nlohmann::json& running) {
  const nlohmann::json* providers = json_member(running, "provider");
  if (providers == nullptr || !providers->is_object() || providers->empty()) return false;
  for (const auto& [id, entry] : providers->items()) {
    if (!std::string_view(id).starts_with(kJobProviderPrefix)) return false;
  }
  return true;
}

}  // namespace

std::expected<bool, AgentError> routing_matches_expected(const OpencodeAgentService& service,
                                                         const std::optional<nlohmann::json>& running,
                                                         RoutingCheck check) {
  const bool compare = check == RoutingCheck::CompareRunning;
  auto registration = build_job_registration(service);
  if (!registration) return std::unexpected(registration.error());
  if (const auto* invalid = std::get_if<InvalidCredentials>(&service.credentials)) {
    return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, invalid->message});
  }
  std::string_view base;
  std::string_view key;
  if (const auto* direct = std::get_if<DirectOpenAi>(&service.credentials)) {
    base = direct->base_url;
    key = direct->api_key;
  } else if (const auto* relay = std::get_if<RelayCredentials>(&service.credentials)) {
    base = relay->base_url;
    key = relay->token;
  } else {
    return compare;
  }
  if (!compare) return false;
  if (!running || !running->is_object() || !running->contains("provider")) return true;
  if (*registration) return job_registration_matches(*running, **registration, job_provider_id(*service.job_profile));
  if (only_job_registrations(*running)) return true;
  return running_routing_matches(*running, base, key);
}

bool running_routing_matches(const nlohmann::json& running, std::string_view api_base, std::string_view api_key) {
  const nlohmann::json* providers = json_member(running, "provider");
  if (providers == nullptr || !providers->is_object()) {
    return mismatch(fmt::format("{} /config has no `provider` section", kRoutingMismatch));
  }
  for (std::string_view id : kComparedProviderIds) {
    const nlohmann::json* provider = json_member(*providers, id);
    if (provider == nullptr || !provider->is_object()) {
      return mismatch(fmt::format("{} provider `{}` absent from /config", kRoutingMismatch, id));
    }
    const nlohmann::json* api = json_member(*provider, "api");
    if (api == nullptr || !api->is_string() || api->get_ref<const std::string&>() != api_base) {
      return mismatch(fmt::format("{} provider `{}` api={} expected={}", kRoutingMismatch, id, debug_text(api),
                                  api_base));
    }
    const nlohmann::json* options = json_member(*provider, "options");
    const nlohmann::json* key = options != nullptr ? json_member(*options, "apiKey") : nullptr;
    if (key != nullptr && key->is_string() && key->get_ref<const std::string&>() != api_key) {
      return mismatch(fmt::format("{} provider `{}`{}running len={}, expected len={})", kRoutingMismatch, id,
                                  kApiKeyDiffers, key->get_ref<const std::string&>().size(), api_key.size()));
    }
    const nlohmann::json* models = json_member(*provider, "models");
    if (models == nullptr || !models->is_object()) continue;
    for (const auto& [model, entry] : models->items()) {
      const nlohmann::json* model_api = json_member(entry, "api");
      const nlohmann::json* url = model_api != nullptr ? json_member(*model_api, "url") : nullptr;
      if (url != nullptr && url->is_string() && url->get_ref<const std::string&>() != api_base) return false;
    }
  }
  return true;
}

void registration_mismatch_paths(const nlohmann::json& running, const nlohmann::json& expected, const std::string& path,
                                 std::vector<std::string>& paths) {
  if (running == expected) return;
  if (!running.is_object() || !expected.is_object()) {
    paths.push_back(path);
    return;
  }
  for (const auto& [key, value] : expected.items()) {
    const std::string child = path + "." + (path == "provider.models" ? std::string("<model>") : key);
    auto found = running.find(key);
    if (found == running.end()) {
      paths.push_back(child);
    } else {
      registration_mismatch_paths(*found, value, child, paths);
    }
  }
  for (const auto& [key, value] : running.items()) {
    if (!expected.contains(key)) {
      paths.push_back(path + ".<unexpected fields>");
      break;
    }
  }
}

core::Task<bool> verify_startup_job_registration(OpencodeAgentService service, nlohmann::json running,
                                                 nlohmann::json expected, std::string provider_id) {
  if (job_registration_matches(running, expected, provider_id)) co_return true;
  const std::optional<std::uint32_t> pid = co_await managed_pid(service.sidecar_manager, "opencode");
  const nlohmann::json& running_entry = nested_or_null(running, "provider", provider_id);
  const nlohmann::json& expected_entry = nested_or_null(expected, "provider", provider_id);
  std::vector<std::string> paths;
  registration_mismatch_paths(running_entry, expected_entry, "provider", paths);
  registration_mismatch_paths(nested_or_null(running, "agent", kJobAnalysisAgent),
                              nested_or_null(expected, "agent", kJobAnalysisAgent), "analysis_agent", paths);
  core::log::warn(kRoutingTarget, "OpenCode startup rejected an existing job registration",
                  {{"job", service.job_profile ? service.job_profile->job : std::string()},
                   {"provider_id", provider_id},
                   {"port", service.port},
                   {"quorvil_pid", static_cast<std::int64_t>(::getpid())},
                   {"managed_pid", pid},
                   {"account_scope_matches", service.account_scope == current_account_scope()},
                   {"listener_owned", true},
                   {"mismatch_fields", nlohmann::json(paths).dump()},
                   {"registered_credential_tag", api_key_tag(running_entry)},
                   {"expected_credential_tag", api_key_tag(expected_entry)}});
  co_return false;
}

}  // namespace quorvil::agent
