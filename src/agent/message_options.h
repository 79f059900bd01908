// The defaults a service gives every message it sends: the model named in its settings, the
// agent, the model variant and the tool switches (the agent's question tool always off).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"

namespace quorvil::agent {

struct MessageOptions {
  std::optional<ModelOverride> model;
  std::optional<std::string> agent;
  std::optional<std::string> variant;
  nlohmann::json tools = nlohmann::json::object();
};

// "provider/model" split at its one slash (either side may be empty); "openai/gpt-5.2" is
// sent to the Codex provider. Any other number of slashes gives none.
std::optional<ModelOverride> parse_model_setting(std::string_view setting);

// A job without tool use always runs the analysis agent (or the extraction agent when that
// is the one asked for).
std::string job_analysis_agent(const std::optional<std::string>& requested);

MessageOptions resolve_message_options(const OpencodeAgentService& service);

}  // namespace quorvil::agent
