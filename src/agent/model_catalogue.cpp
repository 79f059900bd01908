#include "agent/model_catalogue.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_http.h"
#include "core/json_depth.h"
#include "core/log.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kCatalogueTarget = "quorvil::agent::model_catalogue";

AgentError model_check_refused(std::string message) {
  return AgentError{AgentError::Kind::InvalidConfig, std::move(message)};
}

bool fallback_allowed(const OpencodeAgentService& service) {
  return !service.job_profile && !service.job_model_required;
}

bool lists(const ModelCatalogue& catalogue, const ModelOverride& requested) {
  return std::ranges::any_of(catalogue, [&](const ModelCatalogueEntry& entry) {
    return entry.provider_id == requested.provider_id && entry.model_id == requested.model_id;
  });
}

std::optional<ModelCatalogue> catalogue_from(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto providers = body.find("providers");
  if (providers == body.end() || !providers->is_array()) return std::nullopt;
  ModelCatalogue catalogue;
  for (const auto& provider : *providers) {
    if (!provider.is_object()) return std::nullopt;
    auto id = provider.find("id");
    auto models = provider.find("models");
    if (id == provider.end() || !id->is_string() || models == provider.end() || !models->is_object()) {
      return std::nullopt;
    }
    for (auto model = models->begin(); model != models->end(); ++model) {
      catalogue.push_back({id->get<std::string>(), model.key()});
    }
  }
  return catalogue;
}

core::Task<std::expected<ModelCatalogue, CatalogueFailure>> fetch_catalogue_within(const OpencodeAgentService& service,
                                                                                   const std::string& directory,
                                                                                   std::chrono::milliseconds limit) {
  auto answer = co_await service.http->send(agent_request(service, "GET", "/config/providers", directory, limit));
  if (!answer) co_return std::unexpected(CatalogueFailure{CatalogueFailure::Kind::Retryable});
  if (!answer->success()) {
    if (answer->status >= 500 && answer->status <= 599) {
      co_return std::unexpected(CatalogueFailure{CatalogueFailure::Kind::Retryable});
    }
    co_return std::unexpected(CatalogueFailure{CatalogueFailure::Kind::Status, answer->status});
  }
  nlohmann::json body = core::parse_json_bounded_or_discarded<nlohmann::json>(answer->body);
  auto catalogue = body.is_discarded() ? std::nullopt : catalogue_from(body);
  if (!catalogue) co_return std::unexpected(CatalogueFailure{CatalogueFailure::Kind::Invalid});
  co_return std::move(*catalogue);
}

std::chrono::milliseconds catalogue_request_limit(const OpencodeAgentService& service) {
  return service.job_profile ? 15s : 5s;
}

core::Task<AgentResult<std::optional<ModelOverride>>> resolve_job_model(const OpencodeAgentService& service,
                                                                        const ModelOverride& requested,
                                                                        const std::string& directory,
                                                                        const AgentEventLog& log,
                                                                        std::chrono::milliseconds job_limit) {
  const auto deadline = std::chrono::steady_clock::now() + job_limit;
  std::optional<ModelCatalogue> latest;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    auto fetched =
        co_await fetch_catalogue_within(service, directory, std::min(left, catalogue_request_limit(service)));
    if (fetched) {
      if (lists(*fetched, requested)) co_return std::optional<ModelOverride>(requested);
      latest = std::move(*fetched);
    } else if (fetched.error().kind == CatalogueFailure::Kind::Status) {
      co_return std::unexpected(model_check_refused(
          fmt::format("Sidecar rejected the model catalogue lookup (HTTP {})", fetched.error().status)));
    } else if (fetched.error().kind == CatalogueFailure::Kind::Invalid) {
      co_return std::unexpected(model_check_refused("Sidecar returned an invalid model catalogue"));
    }
    if (std::chrono::steady_clock::now() + 250ms >= deadline) break;
    co_await core::sleep_for(250ms);
  }
  co_return resolve_override_in_catalogue(service, requested, latest, directory, log);
}

}  // namespace

std::string model_override_text(const ModelOverride& model) { return model.provider_id + "/" + model.model_id; }

core::Task<std::expected<ModelCatalogue, CatalogueFailure>> fetch_model_catalogue(OpencodeAgentService service,
                                                                                  std::string directory) {
  auto fetched = co_await fetch_catalogue_within(service, directory, catalogue_request_limit(service));
  co_return fetched;
}

AgentResult<std::optional<ModelOverride>> resolve_override_in_catalogue(const OpencodeAgentService& service,
                                                                        const ModelOverride& requested,
                                                                        const std::optional<ModelCatalogue>& catalogue,
                                                                        std::string_view directory,
                                                                        const AgentEventLog& log) {
  const bool fallback = fallback_allowed(service);
  if (!catalogue) {
    if (fallback) return std::optional<ModelOverride>(requested);
    return std::unexpected(model_check_refused(
        "Cannot verify the configured Quorvil job model because the sidecar model catalogue is unavailable"));
  }
  if (lists(*catalogue, requested)) return std::optional<ModelOverride>(requested);
  if (!fallback) {
    return std::unexpected(model_check_refused(
        fmt::format("Configured Quorvil job model {} is unavailable in the sidecar. Configure an available model ID or "
                    "register it in the sidecar provider configuration.",
                    model_override_text(requested))));
  }
  const bool provider_known = std::ranges::any_of(
      *catalogue, [&](const ModelCatalogueEntry& entry) { return entry.provider_id == requested.provider_id; });
  if (provider_known) {
    core::log::warn(kCatalogueTarget,
                    fmt::format("[opencode] requested model override {} is unavailable in sidecar; falling back to "
                                "provider default",
                                model_override_text(requested)));
  } else {
    core::log::warn(kCatalogueTarget,
                    fmt::format("[opencode] requested provider {} is unavailable in sidecar; falling back to server "
                                "default",
                                requested.provider_id));
  }
  log.append_line(stage_line("model-fallback", "requested model override unavailable",
                             {{"directory", std::string(directory)},
                              {"requestedModelID", requested.model_id},
                              {"requestedProviderID", requested.provider_id}}));
  return std::optional<ModelOverride>();
}

core::Task<AgentResult<std::optional<ModelOverride>>> resolve_model_override(OpencodeAgentService service,
                                                                             std::optional<ModelOverride> requested,
                                                                             std::string directory,
                                                                             const AgentEventLog& log,
                                                                             std::chrono::milliseconds job_limit) {
  if (!requested) {
    if (service.job_model_required) {
      co_return std::unexpected(model_check_refused("The configured Quorvil job model is invalid or missing"));
    }
    co_return std::optional<ModelOverride>();
  }
  if (service.job_profile) {
    auto resolved = co_await resolve_job_model(service, *requested, directory, log, job_limit);
    co_return resolved;
  }
  auto fetched = co_await fetch_catalogue_within(service, directory, catalogue_request_limit(service));
  std::optional<ModelCatalogue> catalogue;
  if (fetched) catalogue = std::move(*fetched);
  co_return resolve_override_in_catalogue(service, *requested, catalogue, directory, log);
}

}  // namespace quorvil::agent
