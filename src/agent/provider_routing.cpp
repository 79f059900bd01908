#include "agent/provider_routing.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/enabled_providers.h"
#include "agent/job_registration.h"
#include "agent/managed_sidecar.h"
#include "agent/verified_routing.h"
#include "core/code_points.h"
#include "core/json_depth.h"
#include "core/text.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr std::chrono::seconds kRoutingRequestLimit{5};

// The agent file the extraction agent's prompt comes from.
constexpr std::string_view kExtractionAgentFile =
    "---\n"
    "description: Analyze meeting transcripts and produce structured output\n"
    "hidden: true\n"
    "tools:\n"
    "  \"*\": false\n"
    "---\n"
    "\n"
    "You are a meeting transcript analysis agent.\n"
    "\n"
    "Your job is to analyze meeting transcripts and produce structured output:\n"
    "1. A meeting summary in Markdown with sections for Summary, Key Points, Open Questions, and Action Items\n"
    "2. A JSON array of actionable todo items extracted from the discussion\n"
    "\n"
    "You do NOT edit files. You do NOT use any tools. You only analyze transcripts and produce text output.\n"
    "When asked to extract information, respond with the requested format directly.\n";

// The agent file without its front matter, trimmed.
std::string agent_file_prompt(std::string_view file) {
  std::string_view text = core::trim(file);
  if (text.starts_with("---")) {
    if (auto end = text.find("\n---", 3); end != std::string_view::npos) {
      return std::string(core::trim(text.substr(end + 4)));
    }
  }
  return std::string(text);
}

nlohmann::json extraction_agent_entry() {
  return {{"description", "Analyze meeting transcripts and produce structured output"},
          {"mode", "all"},
          {"tools", {{"*", false}}},
          {"prompt", agent_file_prompt(kExtractionAgentFile)}};
}

AgentError routing_refused(std::string message) {
  return AgentError{AgentError::Kind::InvalidConfig, std::move(message)};
}

// Makes `parent[key]` an object when missing; null when it holds something else.
nlohmann::json* object_member(nlohmann::json& parent, const std::string& key) {
  auto found = parent.find(key);
  if (found == parent.end()) return &(parent[key] = nlohmann::json::object());
  return found->is_object() ? &*found : nullptr;
}

// Sets `parent[key]` to `text` unless it already holds that text; true when it was set.
bool set_text(nlohmann::json& parent, const std::string& key, std::string_view text) {
  auto found = parent.find(key);
  if (found != parent.end() && found->is_string() && found->get_ref<const std::string&>() == text) return false;
  parent[key] = std::string(text);
  return true;
}

std::pair<std::string, std::string> available_credentials(const ProviderCredentials& credentials) {
  if (const auto* direct = std::get_if<DirectOpenAi>(&credentials)) return {direct->base_url, direct->api_key};
  const auto& relay = std::get<RelayCredentials>(credentials);
  return {relay.base_url, relay.token};
}

core::Task<void> route_providers(const OpencodeAgentService& service, const std::string& api_base,
                                 const std::string& api_key, const AgentEventLog& log) {
  auto answer = co_await service.http->send(agent_request(service, "GET", "/global/config", "", kRoutingRequestLimit));
  if (!answer || !answer->success()) co_return;
  nlohmann::json config = core::parse_json_bounded_or_discarded<nlohmann::json>(answer->body);
  if (config.is_discarded()) co_return;
  const bool routed = apply_provider_routing(config, api_base, api_key);
  const bool agent_written = ensure_extraction_agent(config);
  if (!routed && !agent_written) co_return;

  // What any run was found carrying no longer holds once its configuration is written.
  forget_verified_routing(service.base_url);
  auto patch = agent_request(service, "PATCH", "/global/config", "", kRoutingRequestLimit);
  patch.body = config.dump();
  patch.header("Content-Type", "application/json");
  auto patched = co_await service.http->send(std::move(patch));
  constexpr std::string_view kPatchFailed = "failed to patch global provider routing";
  if (!patched) {
    log.append_line(
        stage_line("provider-config-error", kPatchFailed, {{"error", without_double_quotes(patched.error().message)}}));
  } else if (!patched->success()) {
    log.append_line(stage_line("provider-config-error", kPatchFailed, {{"status", patched->status}}));
  } else {
    log.append_line(stage_line("provider-config", "patched global provider routing",
                               {{"api", api_base}, {"providers", nlohmann::json::array({"openai", "openai-codex"})}}));
  }
}

// Whether the server's global configuration already carries this routing and the extraction
// agent. A configuration that cannot be read counts as carrying it: the rewrite would leave it
// alone too.
core::Task<bool> providers_routed(const OpencodeAgentService& service, const std::string& api_base,
                                  const std::string& api_key) {
  const std::size_t fingerprint = routing_fingerprint("global", api_base, api_key);
  const RunCheck run = co_await check_current_run(service, fingerprint);
  if (run.verified) co_return true;
  auto answer = co_await service.http->send(agent_request(service, "GET", "/global/config", "", kRoutingRequestLimit));
  if (!answer || !answer->success()) {
    forget_verified_routing(service.base_url);
    co_return true;
  }
  nlohmann::json config = core::parse_json_bounded_or_discarded<nlohmann::json>(answer->body);
  if (config.is_discarded()) co_return true;
  const bool routed = apply_provider_routing(config, api_base, api_key);
  const bool agent_written = ensure_extraction_agent(config);
  const bool in_place = !routed && !agent_written;
  if (in_place) remember_run(service, run, fingerprint);
  co_return in_place;
}

// The keys registered in the auth store of each server run this process manages: the address,
// the server's pid and a digest of the key (the key itself is not kept).
std::mutex g_registered_auth_mutex;
std::set<std::string, std::less<>> g_registered_auth;

core::Task<std::optional<std::string>> auth_registration_id(const OpencodeAgentService& service,
                                                           const std::string& api_key) {
  if (!service.sidecar_manager) co_return std::nullopt;
  const std::optional<std::uint32_t> pid = co_await managed_pid(service.sidecar_manager, "opencode");
  if (!pid) co_return std::nullopt;
  co_return fmt::format("{}\n{}\n{:x}", service.base_url, *pid, std::hash<std::string>{}(api_key));
}

bool auth_registered(const std::optional<std::string>& id) {
  if (!id) return false;
  std::lock_guard lock(g_registered_auth_mutex);
  return g_registered_auth.contains(*id);
}

void remember_auth_registration(const std::optional<std::string>& id) {
  if (!id) return;
  std::lock_guard lock(g_registered_auth_mutex);
  g_registered_auth.insert(*id);
}

// True when every provider took the key.
core::Task<bool> register_api_auth(const OpencodeAgentService& service, const std::string& api_key,
                                   const std::string& directory, const AgentEventLog& log) {
  bool all_taken = true;
  for (std::string_view id : kRoutedProviderIds) {
    auto request = agent_request(service, "PUT", "/auth/" + std::string(id), directory, kRoutingRequestLimit);
    request.body = nlohmann::json({{"type", "api"}, {"key", api_key}}).dump();
    request.header("Content-Type", "application/json");
    auto answer = co_await service.http->send(std::move(request));
    nlohmann::json detail = {{"providerID", std::string(id)}, {"directory", directory}};
    constexpr std::string_view kAuthFailed = "failed to register api auth";
    if (!answer) {
      all_taken = false;
      detail["error"] = answer.error().message;
      log.append_line(stage_line("provider-auth-error", kAuthFailed, detail));
    } else if (!answer->success()) {
      all_taken = false;
      detail["status"] = answer->status;
      detail["bodyPreview"] = leading_chars(core::sanitize_utf8(answer->body), 200);
      log.append_line(stage_line("provider-auth-error", kAuthFailed, detail));
    } else {
      detail["status"] = answer->status;
      log.append_line(stage_line("provider-auth", "registered api auth", detail));
    }
  }
  co_return all_taken;
}

// A service without a job profile: the routing is checked under the shared side, so a service
// whose routing is in place never waits for the server's running turns; only a rewrite (which
// ends them) takes the exclusive side. The key is registered once per server run.
core::Task<AgentResult<RoutingHold>> acquire_provider_routing(const OpencodeAgentService& service,
                                                              core::AsyncRwLock& lock, const std::string& directory,
                                                              const AgentEventLog& log) {
  if (const auto* invalid = std::get_if<InvalidCredentials>(&service.credentials)) {
    co_return std::unexpected(routing_refused(invalid->message));
  }
  if (std::holds_alternative<CredentialsUnavailable>(service.credentials)) co_return co_await lock.read();
  const std::pair<std::string, std::string> credentials = available_credentials(service.credentials);
  const std::optional<std::string> registration = co_await auth_registration_id(service, credentials.second);
  {
    RoutingHold shared = co_await lock.read();
    const bool routed = co_await providers_routed(service, credentials.first, credentials.second);
    if (routed) {
      if (!auth_registered(registration)) {
        const bool taken = co_await register_api_auth(service, credentials.second, directory, log);
        if (taken) remember_auth_registration(registration);
      }
      co_return std::move(shared);
    }
  }
  core::AsyncRwLock::WriteGuard exclusive = co_await lock.write();
  co_await route_providers(service, credentials.first, credentials.second, log);
  if (!auth_registered(registration)) {
    const bool taken = co_await register_api_auth(service, credentials.second, directory, log);
    if (taken) remember_auth_registration(registration);
  }
  co_return lock.downgrade(std::move(exclusive));
}

bool addresses_extraction_agent(const OpencodeAgentService& service) { return service.agent == "extraction"; }

// The server's global configuration, with the extraction agent added when it lacks a usable
// one; none when it has one.
core::Task<AgentResult<std::optional<nlohmann::json>>> missing_extraction_agent(const OpencodeAgentService& service) {
  auto fetched = co_await read_sidecar_global_config(service);
  auto config = QV_CO_TRY(std::move(fetched));
  if (!ensure_extraction_agent(config)) co_return std::optional<nlohmann::json>();
  co_return std::optional<nlohmann::json>(std::move(config));
}

// A job whose messages go to the extraction agent needs that agent in the server, as the
// routing outside jobs keeps it.
core::Task<AgentResult<void>> keep_job_extraction_agent(const OpencodeAgentService& service) {
  auto checked = co_await missing_extraction_agent(service);
  auto missing = QV_CO_TRY(std::move(checked));
  if (!missing) co_return AgentResult<void>();
  forget_verified_routing(service.base_url);
  auto patch = agent_request(service, "PATCH", "/global/config", "", kRoutingRequestLimit);
  patch.body = nlohmann::json{{"agent", {{"extraction", (*missing)["agent"]["extraction"]}}}}.dump();
  patch.header("Content-Type", "application/json");
  auto patched = co_await service.http->send(std::move(patch));
  if (!patched) co_return std::unexpected(routing_refused("Cannot register the extraction agent in the sidecar"));
  if (!patched->success()) {
    co_return std::unexpected(
        routing_refused(fmt::format("Sidecar rejected the extraction agent (HTTP {})", patched->status)));
  }
  co_return AgentResult<void>();
}

// Whether the server carries what the job's messages need: its registration and, for the
// extraction agent, that agent.
core::Task<AgentResult<bool>> job_routing_in_place(const OpencodeAgentService& service) {
  auto registered = co_await check_job_registration(service);
  if (!registered || !*registered || !addresses_extraction_agent(service)) co_return registered;
  auto checked = co_await missing_extraction_agent(service);
  const auto missing = QV_CO_TRY(std::move(checked));
  co_return !missing;
}

core::Task<AgentResult<RoutingHold>> acquire_job_routing(const OpencodeAgentService& service, core::AsyncRwLock& lock) {
  {
    RoutingHold shared = co_await lock.read();
    auto checked = co_await job_routing_in_place(service);
    const bool in_place = QV_CO_TRY(std::move(checked));
    if (in_place) co_return std::move(shared);
  }
  core::AsyncRwLock::WriteGuard exclusive = co_await lock.write();
  auto document = QV_CO_TRY(build_job_registration(service));
  if (document) {
    auto checked = co_await check_job_registration(service);
    const bool registered = QV_CO_TRY(std::move(checked));
    if (!registered) {
      auto written = co_await write_job_registration(service, std::move(*document));
      QV_CO_TRY(std::move(written));
    }
  }
  if (addresses_extraction_agent(service)) {
    auto kept = co_await keep_job_extraction_agent(service);
    QV_CO_TRY(std::move(kept));
  }
  co_return lock.downgrade(std::move(exclusive));
}

}  // namespace

core::Task<AgentResult<RoutingHold>> acquire_sidecar_routing(OpencodeAgentService service, std::string directory,
                                                             const AgentEventLog& log) {
  if (service.config_error) co_return std::unexpected(routing_refused(*service.config_error));
  core::AsyncRwLock& lock = sidecar_routing_lock(service.base_url);
  if (service.job_profile) {
    auto hold = co_await acquire_job_routing(service, lock);
    co_return hold;
  }
  auto hold = co_await acquire_provider_routing(service, lock, directory, log);
  co_return hold;
}

core::Task<AgentResult<void>> ensure_sidecar_routing(OpencodeAgentService service, std::string directory,
                                                     const AgentEventLog& log) {
  auto hold = co_await acquire_sidecar_routing(std::move(service), std::move(directory), log);
  QV_CO_TRY(std::move(hold));
  co_return AgentResult<void>();
}

bool apply_provider_routing(nlohmann::json& config, std::string_view api_base, std::string_view api_key) {
  if (!config.is_object()) return false;
  nlohmann::json* providers = object_member(config, "provider");
  if (!providers) return false;
  bool changed = false;
  for (std::string_view id : kRoutedProviderIds) {
    nlohmann::json* provider = object_member(*providers, std::string(id));
    if (!provider) continue;
    changed |= set_text(*provider, "api", api_base);
    nlohmann::json* options = object_member(*provider, "options");
    if (!options) continue;
    changed |= set_text(*options, "apiKey", api_key);
    auto models = provider->find("models");
    if (models == provider->end() || !models->is_object()) continue;
    for (auto model = models->begin(); model != models->end(); ++model) {
      if (!model->is_object()) continue;
      nlohmann::json* api = object_member(*model, "api");
      if (!api) continue;
      changed |= set_text(*api, "url", api_base);
      if (!api->contains("id")) (*api)["id"] = model.key();
      if (!api->contains("npm")) (*api)["npm"] = "@ai-sdk/openai";
    }
  }
  return changed;
}

bool ensure_extraction_agent(nlohmann::json& config) {
  if (!config.is_object()) return false;
  nlohmann::json* agents = object_member(config, "agent");
  if (!agents) return false;
  auto extraction = agents->find("extraction");
  if (extraction != agents->end() && extraction->is_object()) {
    auto prompt = extraction->find("prompt");
    if (prompt != extraction->end() && prompt->is_string() &&
        !core::trim_unicode_whitespace(prompt->get_ref<const std::string&>()).empty()) {
      return false;
    }
  }
  (*agents)["extraction"] = extraction_agent_entry();
  return true;
}

}  // namespace quorvil::agent
