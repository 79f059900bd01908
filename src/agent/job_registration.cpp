#include "agent/job_registration.h"

#include <unistd.h>

#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/credential_tag.h"
#include "agent/enabled_providers.h"
#include "agent/verified_routing.h"
#include "core/json_depth.h"
#include "core/log.h"
#include "core/sha256.h"
#include "templates/prompt_templates.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kRegistrationTarget = "quorvil::agent::job_registration";

// Used when the prompt template cannot be loaded; cleaned and filled like the template. The
// fenced text is resources/opencode-prompts/job-analysis-agent.md's.
constexpr std::string_view kJobAnalysisPrompt =
    "# Quorvil job analysis agent\n"
    "\n"
    "```text\n"
    "Process the supplied inputs for the requested Quorvil job. Follow its instructions and output format exactly.\n"
    "Use the supplied text and images directly. Do not call tools, run commands, browse, or read or write files.\n"
    "Return the requested result directly.\n"
    "```\n";

AgentError invalid_config(std::string message) {
  return AgentError{AgentError::Kind::InvalidConfig, std::move(message)};
}

std::optional<std::string> job_analysis_prompt() {
  if (auto loaded = templates::load_prompt_template("job-analysis-agent.md")) {
    return templates::fill_template_placeholders(*loaded, {});
  }
  return templates::render_prompt_template(kJobAnalysisPrompt, {});
}

// The API key of usable credentials, or the refusal.
AgentResult<std::string> job_api_key(const ProviderCredentials& credentials) {
  if (const auto* direct = std::get_if<DirectOpenAi>(&credentials)) return direct->api_key;
  if (const auto* relay = std::get_if<RelayCredentials>(&credentials)) return relay->token;
  if (const auto* invalid = std::get_if<InvalidCredentials>(&credentials)) {
    return std::unexpected(invalid_config(invalid->message));
  }
  return std::unexpected(invalid_config("Quorvil job relay credentials unavailable"));
}

struct ConfigReadFailure {
  std::string_view phase;
  std::string_view category;
  int status = 0;
};

std::string_view send_failure_category(const core::Error& error) {
  if (error.code == core::net::kErrorTimeout) return "timeout";
  if (error.code == core::net::kErrorConnect) return "connect";
  return "transport";
}

std::string config_read_message(const ConfigReadFailure& failure) {
  if (failure.category == "timeout") {
    return "The local AI engine timed out while checking its model configuration. Please try again.";
  }
  if (failure.category == "connect") {
    return "Could not connect to the local AI engine while checking its model configuration. Please try again.";
  }
  if (failure.category == "transport")
    return "Could not read the local AI engine model configuration. Please try again.";
  if (failure.category == "http") {
    return fmt::format("The local AI engine rejected the model configuration check (HTTP {}).", failure.status);
  }
  return "The local AI engine returned invalid model configuration.";
}

// One GET of the global configuration, classified.
core::Task<std::expected<nlohmann::json, ConfigReadFailure>> read_global_config_once(
    const OpencodeAgentService& service) {
  auto answer = co_await service.http->send(agent_request(service, "GET", "/global/config", "", 5s));
  if (!answer) co_return std::unexpected(ConfigReadFailure{"request", send_failure_category(answer.error())});
  if (!answer->success()) co_return std::unexpected(ConfigReadFailure{"status", "http", answer->status});
  nlohmann::json config = core::parse_json_bounded_or_discarded<nlohmann::json>(answer->body);
  if (config.is_discarded()) co_return std::unexpected(ConfigReadFailure{"json", "invalid_json"});
  const bool shape_ok = config.is_object() && (!config.contains("provider") || config["provider"].is_object()) &&
                        (!config.contains("agent") || config["agent"].is_object());
  if (!shape_ok) co_return std::unexpected(ConfigReadFailure{"shape", "invalid_shape"});
  co_return config;
}

const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view outer, std::string_view inner) {
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  auto first = value.find(outer);
  if (first == value.end() || !first->is_object()) return null_value;
  auto second = first->find(inner);
  return second == first->end() ? null_value : *second;
}

}  // namespace

std::string job_provider_id(const sidecars::ResolvedJobProfile& profile) {
  return fmt::format("quorvil-{}-{}", core::sha256_hex(profile.relay_base), profile.job);
}

AgentResult<std::optional<nlohmann::json>> build_job_registration(const OpencodeAgentService& service) {
  if (service.config_error) return std::unexpected(invalid_config(*service.config_error));
  if (!service.job_profile) return std::optional<nlohmann::json>();
  auto api_key = job_api_key(service.credentials);
  if (!api_key) return std::unexpected(api_key.error());
  const sidecars::ResolvedJobProfile& job = *service.job_profile;
  const sidecars::Profile& profile = job.profile;
  nlohmann::json input =
      profile.image_input ? nlohmann::json::array({"text", "image"}) : nlohmann::json::array({"text"});
  nlohmann::json model = {
      {"name", profile.model},
      {"attachment", profile.image_input},
      {"tool_call", profile.tool_use},
      {"reasoning", !profile.supported_reasoning.empty()},
      {"limit", {{"context", profile.context_window}, {"output", profile.output_limit}}},
      {"modalities", {{"input", std::move(input)}, {"output", nlohmann::json::array({"text"})}}},
  };
  nlohmann::json provider = {
      {"name", "Quorvil"},
      {"npm", profile.protocol == "responses" ? "@ai-sdk/openai" : "@ai-sdk/openai-compatible"},
      {"options", {{"baseURL", job.relay_base}, {"apiKey", *api_key}}},
      {"models", {{profile.model, std::move(model)}}},
  };
  auto prompt = job_analysis_prompt();
  if (!prompt) return std::unexpected(invalid_config("Job analysis prompt unavailable"));
  nlohmann::json agent = {
      {"description", "Process supplied Quorvil job inputs without tools"},
      {"mode", "all"},
      {"hidden", true},
      {"tools", {{"*", false}}},
      {"prompt", *prompt},
      {"options", nlohmann::json::object()},
      {"permission", {{"*", "deny"}}},
  };
  nlohmann::json document = {{"provider", {{job_provider_id(job), std::move(provider)}}},
                             {"agent", {{kJobAnalysisAgent, std::move(agent)}}}};
  return std::optional<nlohmann::json>(std::move(document));
}

core::Task<AgentResult<nlohmann::json>> read_sidecar_global_config(OpencodeAgentService service) {
  ConfigReadFailure failure;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto read = co_await read_global_config_once(service);
    if (read) co_return std::move(*read);
    failure = read.error();
    forget_verified_routing(service.base_url);
    core::log::warn(kRegistrationTarget, "sidecar model configuration check failed",
                    {{"phase", failure.phase},
                     {"attempt", attempt},
                     {"category", failure.category},
                     {"status", failure.category == "http" ? std::to_string(failure.status) : std::string()}});
    const bool retryable = failure.category == "timeout" || failure.category == "connect";
    if (attempt == 2 || !retryable) break;
    co_await core::sleep_for(150ms);
  }
  co_return std::unexpected(invalid_config(config_read_message(failure)));
}

bool job_registration_matches(const nlohmann::json& running, const nlohmann::json& expected,
                              std::string_view provider_id) {
  if (member_or_null(running, "provider", provider_id) != member_or_null(expected, "provider", provider_id)) {
    return false;
  }
  if (!provider_enabled(running, provider_id)) return false;
  return member_or_null(running, "agent", kJobAnalysisAgent) == member_or_null(expected, "agent", kJobAnalysisAgent);
}

core::Task<AgentResult<bool>> check_job_registration(OpencodeAgentService service) {
  const auto document = QV_CO_TRY(build_job_registration(service));
  if (!document) co_return false;
  const std::string id = job_provider_id(*service.job_profile);
  const std::size_t fingerprint = registration_fingerprint(*document, id);
  const RunCheck run = co_await check_current_run(service, fingerprint);
  if (run.verified) co_return true;
  auto fetched = co_await read_sidecar_global_config(service);
  const auto running = QV_CO_TRY(std::move(fetched));
  const bool matches = job_registration_matches(running, *document, id);
  if (matches) remember_run(service, run, fingerprint);
  co_return matches;
}

core::Task<AgentResult<void>> write_job_registration(OpencodeAgentService service, nlohmann::json document) {
  forget_verified_routing(service.base_url);
  if (service.job_profile) {
    // The server offers only the providers on its list: the job's joins it.
    auto fetched = co_await read_sidecar_global_config(service);
    const auto running = QV_CO_TRY(std::move(fetched));
    nlohmann::json enabled = enabled_with(running, job_provider_id(*service.job_profile));
    if (!enabled.is_null()) document["enabled_providers"] = std::move(enabled);
  }
  auto request = agent_request(service, "PATCH", "/global/config", "", 5s);
  request.body = document.dump();
  request.header("Content-Type", "application/json");
  auto answer = co_await service.http->send(std::move(request));
  if (!answer) co_return std::unexpected(invalid_config("Cannot register Quorvil job profile in the sidecar"));
  if (!answer->success()) {
    co_return std::unexpected(
        invalid_config(fmt::format("Sidecar rejected the Quorvil job profile (HTTP {})", answer->status)));
  }
  if (service.job_profile) {
    const std::string provider_id = job_provider_id(*service.job_profile);
    const nlohmann::json& entry = member_or_null(document, "provider", provider_id);
    std::optional<std::string> tag;
    if (entry.is_object() && entry.contains("options") && entry["options"].is_object() &&
        entry["options"].contains("apiKey") && entry["options"]["apiKey"].is_string()) {
      tag = credential_tag(entry["options"]["apiKey"].get<std::string>());
    }
    core::log::info(kRegistrationTarget, "OpenCode job registration written",
                    {{"job", service.job_profile->job},
                     {"provider_id", provider_id},
                     {"port", service.port},
                     {"quorvil_pid", static_cast<long>(::getpid())},
                     {"credential_tag", tag}});
  }
  co_return AgentResult<void>();
}

}  // namespace quorvil::agent
