// Checking the model a message names against the catalogue the running agent server reports.
// Ordinary use drops a model the server does not offer and lets the server's default answer;
// a model job fails instead, since it must run on the model its profile names.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_sessions.h"
#include "agent/event_log.h"
#include "agent/message_request.h"
#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// "<provider id>/<model id>"
std::string model_override_text(const ModelOverride& model);

struct ModelCatalogueEntry {
  std::string provider_id;
  std::string model_id;
  bool operator==(const ModelCatalogueEntry&) const = default;
};

using ModelCatalogue = std::vector<ModelCatalogueEntry>;

struct CatalogueFailure {
  enum class Kind { Retryable, Status, Invalid };
  Kind kind = Kind::Retryable;
  int status = 0;  // for Status
  bool operator==(const CatalogueFailure&) const = default;
};

// GET /config/providers?directory=...: each provider's models in the answer's order, model
// keys in key order. Refused answers, timeouts and server errors are retryable; another
// status is Status; an answer of another shape is Invalid.
core::Task<std::expected<ModelCatalogue, CatalogueFailure>> fetch_model_catalogue(OpencodeAgentService service,
                                                                                  std::string directory);

// Keeps an override the catalogue holds. Without it (or without a catalogue), a job service
// fails; any other service drops it with a warning and a "model-fallback" stage line, or keeps
// it unverified when there is no catalogue.
AgentResult<std::optional<ModelOverride>> resolve_override_in_catalogue(
    const OpencodeAgentService& service, const ModelOverride& requested, const std::optional<ModelCatalogue>& catalogue,
    std::string_view directory, const AgentEventLog& log = AgentEventLog::process_log());

inline constexpr std::chrono::milliseconds kJobModelCheckLimit{20000};

// The override to send with a message, or none (the server's default answers). A job's model
// is looked up until it is listed or `job_limit` has passed.
core::Task<AgentResult<std::optional<ModelOverride>>> resolve_model_override(
    OpencodeAgentService service, std::optional<ModelOverride> requested, std::string directory,
    const AgentEventLog& log = AgentEventLog::process_log(), std::chrono::milliseconds job_limit = kJobModelCheckLimit);

}  // namespace quorvil::agent
