#include "agent/message_options.h"

#include <cstdlib>

#include "core/code_points.h"
#include "core/environment.h"
#include "core/json_depth.h"
#include "core/text.h"

namespace quorvil::agent {

std::optional<ModelOverride> parse_model_setting(std::string_view setting) {
  const std::string trimmed = core::trim_unicode_whitespace(setting);
  if (trimmed == "openai/gpt-5.2") return ModelOverride{"openai-codex", "gpt-5.2-codex"};
  const std::size_t slash = trimmed.find('/');
  if (slash == std::string::npos || trimmed.find('/', slash + 1) != std::string::npos) return std::nullopt;
  return ModelOverride{trimmed.substr(0, slash), trimmed.substr(slash + 1)};
}

std::string job_analysis_agent(const std::optional<std::string>& requested) {
  return requested == "extraction" ? "extraction" : "quorvil-job-analysis";
}

MessageOptions resolve_message_options(const OpencodeAgentService& service) {
  MessageOptions options;
  if (service.model) options.model = parse_model_setting(*service.model);

  if (service.job_profile && !service.job_profile->profile.tool_use) {
    options.agent = job_analysis_agent(service.agent);
  } else {
    options.agent = service.agent;
  }

  if (!service.job_profile) {
    if (service.variant) {
      options.variant = service.variant;
    } else if (auto variant = core::environment_variable("OPENCODE_VARIANT"); variant && core::is_valid_utf8(*variant)) {
      options.variant = std::move(variant);
    }
  }

  if (service.tools_json) {
    nlohmann::json parsed = core::parse_json_bounded_or_discarded<nlohmann::json>(*service.tools_json);
    if (parsed.is_object()) options.tools = std::move(parsed);
  }
  options.tools["question"] = false;
  return options;
}

}  // namespace quorvil::agent
