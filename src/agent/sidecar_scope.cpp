/*
 * Decides whether the agent server on a service's port may be used, and hands the answer to the
 * start flows as true, false or an error. Ownership comes first: the managed child's pid is
 * matched to the port's listener, then the scope it was started under to the active account.
 * Routing comes second, either a job's provider registration or the credentials seen in the
 * running configuration. A positive answer is kept per server run under a fingerprint, so a later
 * call can skip reading the configuration. Routing reads hold a lock shared per base URL, and the
 * one write holds it exclusively.
 */
#include "agent/sidecar_scope.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <mutex>
#include <shared_mutex>

#include "agent/agent_home.h"
#include "agent/agent_http.h"
#include "agent/job_registration.h"
#include "agent/managed_sidecar.h"
#include "agent/routing_lock.h"
#include "agent/routing_compare.h"
#include "agent/verified_routing.h"
#include "core/json.h"
#include "core/log.h"
#include "sidecars/process_control.h"
#include "sidecars/socket_table.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kScopeTarget = "quorvil::agent::scope";

// An error rather than false, because the two lead to different ends: on false the normal start
// replaces the server, while an error ends the start and leaves the server as it is.
AgentError account_changed() {
  return AgentError{AgentError::Kind::InvalidConfig, "Account changed before job startup; retry the operation"};
}

// Tests presence, not content: {"provider":{"x":{}}} holds "x" whatever its settings are. A
// configuration that is no object, or whose "provider" is null or an array, counts as not holding
// the id.
bool has_provider(const nlohmann::json& config, const std::string& id) {
  auto providers = config.find("provider");
  return providers != config.end() && providers->is_object() && providers->contains(id);
}

// The guarded scope check as a gate: none when the sidecar is still ours for the service's
// account, else the answer to give (false, or the check's error).
core::Task<std::optional<AgentResult<bool>>> scope_gate(const OpencodeAgentService& service) {
  auto owned = co_await guarded_sidecar_scope_check(service);
  if (!owned) co_return AgentResult<bool>(std::unexpected(owned.error()));
  // The outer optional says whether to stop, the inner value what to answer. A caller's test of
  // the optional is therefore true here although the answer inside is false.
  if (!*owned) co_return AgentResult<bool>(false);
  co_return std::nullopt;
}

// Compares the running registration and keeps the answer for this server run.
core::Task<AgentResult<bool>> verify_and_note(OpencodeAgentService service, nlohmann::json running,
                                              nlohmann::json document, std::string id, RunCheck run,
                                              std::size_t fingerprint) {
  // Runs while the caller holds the routing lock, for reading or writing, so a registration under
  // the same lock cannot change the configuration during the compare.
  const bool matches = co_await verify_startup_job_registration(service, std::move(running), std::move(document), id);
  if (matches) {
    remember_run(service, run, fingerprint);
  } else {
    forget_verified_routing(service.base_url);
  }
  co_return matches;
}

// The routing the configuration compare checks: address and key of the service's credentials,
// as the configuration of `directory` shows them.
std::optional<std::size_t> compared_routing_fingerprint(const OpencodeAgentService& service,
                                                        const std::string& directory) {
  // The directory is part of what is fingerprinted because /config is read for a directory: an
  // answer found for /work/a is not meant to serve /work/b.
  const std::string compare = "config\n" + directory;
  if (const auto* direct = std::get_if<DirectOpenAi>(&service.credentials)) {
    return routing_fingerprint(compare, direct->base_url, direct->api_key);
  }
  if (const auto* relay = std::get_if<RelayCredentials>(&service.credentials)) {
    return routing_fingerprint(compare, relay->base_url, relay->token);
  }
  // Other kinds of credentials get no fingerprint, so their configuration is compared anew on each
  // call and the answer is not kept.
  return std::nullopt;
}

// A model job's server must carry its registration: checked under the read side of the
// routing lock, written (once, under the write side) when the provider is missing.
core::Task<AgentResult<bool>> job_registration_state(OpencodeAgentService service) {
  auto document = QV_CO_TRY(build_job_registration(service));
  if (!document) co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Quorvil job profile unavailable"});
  // Requires a job profile; the caller branches here only when one is set.
  const std::string id = job_provider_id(*service.job_profile);
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  if (auto refused = co_await scope_gate(service); refused) co_return *refused;
  // The server still listens as the run that was found carrying this registration.
  const std::size_t fingerprint = registration_fingerprint(*document, id);
  // Taken before the configuration is read and passed on to the note, so the answer is filed under
  // the run seen first. A verified run needs neither the lock nor a configuration read, but
  // ownership has already been checked again above.
  const RunCheck run = co_await check_current_run(service, fingerprint);
  if (run.verified) co_return true;
  core::AsyncRwLock& lock = sidecar_routing_lock(service.base_url);
  {
    // Held to the end of this block and released before the write side is requested; asking for
    // the write side while still holding this would wait on itself.
    auto shared = co_await lock.read();
    auto fetched = co_await read_sidecar_global_config(service);
    auto running = QV_CO_TRY(std::move(fetched));
    if (has_provider(running, id)) {
      // Reading the configuration suspends, and the account or the server may change meanwhile, so
      // ownership is asked again before the answer is relied on.
      if (auto refused = co_await scope_gate(service); refused) co_return *refused;
      co_return co_await verify_and_note(service, std::move(running), std::move(*document), id, run, fingerprint);
    }
  }
  auto exclusive = co_await lock.write();
  if (auto refused = co_await scope_gate(service); refused) co_return *refused;
  // Read afresh, since between giving up the read side and getting the write side another task may
  // have written the provider.
  auto fetched = co_await read_sidecar_global_config(service);
  auto running = QV_CO_TRY(std::move(fetched));
  if (has_provider(running, id)) {
    // Another task registered it meanwhile.
    if (auto refused = co_await scope_gate(service); refused) co_return *refused;
    co_return co_await verify_and_note(service, std::move(running), std::move(*document), id, run, fingerprint);
  }
  // Asked once more right before the write, so that the registration goes to a server just found
  // to be ours.
  if (auto refused = co_await scope_gate(service); refused) co_return *refused;
  auto written = co_await write_job_registration(service, *document);
  QV_CO_TRY(std::move(written));
  // The write's own success is not taken as proof; the configuration is read back and compared. A
  // mismatch is an error, so the start fails instead of replacing the server and trying again.
  auto reread = co_await read_sidecar_global_config(service);
  const auto registered = QV_CO_TRY(std::move(reread));
  if (!job_registration_matches(registered, *document, id)) {
    co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Cannot verify sidecar job registration"});
  }
  // Ownership may have been lost during the write and the reread. The run is noted only on true,
  // while false or an error goes to the caller unchanged.
  auto owned = co_await guarded_sidecar_scope_check(service);
  if (owned && *owned) remember_run(service, run, fingerprint);
  co_return owned;
}

}  // namespace

core::Task<AgentResult<bool>> check_sidecar_scope(OpencodeAgentService service) {
  auto pid = co_await managed_pid(service.sidecar_manager, "opencode");
  if (!pid) {
    core::log::warn(kScopeTarget, "[dev-479] scope check -> false: SidecarManager has no pid for `opencode` (listener is "
                                  "an orphan/foreign process)");
    co_return false;
  }
  // The managed child seen holding the port's listening socket is the answer lsof would give
  // at many times the cost; anything less certain asks lsof for every listener.
  const bool holds = co_await sidecars::process_listens_on(*pid, service.port);
  if (!holds) {
    auto listeners = co_await sidecars::list_port_listeners(service.port);
    if (!listeners) {
      core::log::warn(kScopeTarget, "[dev-479] scope check failed: listener inspection unavailable");
      co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Cannot inspect managed sidecar listener"});
    }
    // With managed pid 4120, listeners {4120, 4133} pass and {4133} fails; an empty list fails
    // too.
    if (std::ranges::find(*listeners, *pid) == listeners->end()) {
      core::log::warn(kScopeTarget, fmt::format("[dev-479] scope check -> false: managed pid {} is not among port-{} "
                                                "listeners [{}]",
                                                *pid, service.port, fmt::join(*listeners, ", ")));
      co_return false;
    }
  }
  // The managed scope is set after a successful spawn and cleared before a stop or replacement, so
  // a child being shut down fails here even while it still listens.
  if (managed_scope() == current_account_scope()) co_return true;
  core::log::warn(kScopeTarget, "[dev-479] scope check -> false: managed account scope is no longer active");
  co_return false;
}

core::Task<AgentResult<bool>> guarded_sidecar_scope_check(OpencodeAgentService service) {
  if (current_account_scope() != service.account_scope) co_return std::unexpected(account_changed());
  // Copied because the service is moved into the check on the next line.
  const std::string scope = service.account_scope;
  auto answer = co_await check_sidecar_scope(std::move(service));
  // The check can suspend for long enough for an account switch. If the account went from A to B
  // meanwhile, whatever the check answered, even an error, gives way to the account error.
  if (current_account_scope() != scope) co_return std::unexpected(account_changed());
  co_return answer;
}

core::Task<AgentResult<bool>> sidecar_owned_by_current_scope(OpencodeAgentService service) {
  if (service.guard_error) {
    co_return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, *service.guard_error});
  }
  co_return co_await guarded_sidecar_scope_check(std::move(service));
}

// The codes are string literals, so the returned view stays valid after the coroutine ends.
core::Task<std::optional<std::string_view>> check_owned_sidecar(OpencodeAgentService service) {
  auto owned = co_await sidecar_owned_by_current_scope(std::move(service));
  if (!owned) co_return "sidecar_ownership_unavailable";
  if (!*owned) co_return "owned_sidecar_required";
  co_return std::nullopt;
}

core::Task<AgentResult<bool>> running_sidecar_matches_expected_state(OpencodeAgentService service,
                                                                     std::string directory) {
  if (service.sidecar.environment.find("OPENCODE_PURE") == nullptr) co_return true;
  // Only an error matters here; the value is dropped. It runs without a running configuration and
  // before any lock or request.
  QV_CO_TRY(routing_matches_expected(service, std::nullopt, RoutingCheck::OwnRoutingOnly));
  // Must branch off before the read lock below, because the job path takes the same lock for
  // writing.
  if (service.job_profile) co_return co_await job_registration_state(std::move(service));
  auto shared = co_await sidecar_routing_lock(service.base_url).read();
  auto owned = co_await check_sidecar_scope(service);
  // A failed inspection counts as false here, unlike in the guarded check, so the normal start
  // goes on to replace the server.
  if (!owned || !*owned) co_return false;
  // The server still listens as the run whose configuration was found routing these credentials.
  const std::optional<std::size_t> fingerprint = compared_routing_fingerprint(service, directory);
  RunCheck run;
  if (fingerprint) run = co_await check_current_run(service, *fingerprint);
  std::optional<nlohmann::json> running;
  if (!run.verified) {
    auto answer = co_await service.http->send(agent_request(service, "GET", "/config", directory, 5s));
    // A 404 or 500, a failed request or an unparsable body leaves the configuration empty; the
    // remembered answer is then dropped and the compare runs without one.
    if (answer && !(answer->status >= 400 && answer->status <= 599)) {
      if (auto parsed = core::parse_json(answer->body)) running = std::move(*parsed);
    }
    if (!running) forget_verified_routing(service.base_url);
  }
  // A verified run short-circuits the compare, which matters because no configuration was fetched
  // for it.
  const bool matches =
      run.verified || QV_CO_TRY(routing_matches_expected(service, running, RoutingCheck::CompareRunning));
  if (!matches) forget_verified_routing(service.base_url);
  // Noted only when a configuration was really read in this call; a verified run is already on
  // record.
  if (matches && running && fingerprint) remember_run(service, run, *fingerprint);
  core::log::info(kScopeTarget,
                  fmt::format("[dev-479] running_sidecar_matches_expected_state -> {} (via routing compare)", matches));
  co_return matches;
}

}  // namespace quorvil::agent
