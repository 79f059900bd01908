/*
 * Turns a text or a prepared request into one agent turn and returns the reply body. send_text
 * resolves options and model for the two text entry points, then joins the common path in
 * send_message_legacy. That path first refuses or pins, then takes the account hold, the turn lock
 * and the routing hold in that order, opens the progress guard and posts the request through a
 * spawned worker. The holds move into the worker, so they outlast a send that is given up. Worker
 * and guard are raced, and whichever finishes first decides the answer.
 */
#include "agent/send_message.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/config_snapshot.h"
#include "agent/message_options.h"
#include "agent/model_catalogue.h"
#include "agent/provider_routing.h"
#include "agent/reply_worker.h"
#include "agent/self_check_guards.h"
#include "agent/turn_guard.h"
#include "agent/standalone_isolation.h"
#include "core/clock.h"
#include "core/join_handle.h"
#include "core/log.h"
#include "diagnostics/diagnostics_log.h"
#include "storage/storage_root.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::string_view kSendTarget = "quorvil::agent::send";

AgentError send_refused(std::string detail) { return AgentError{AgentError::Kind::InvalidConfig, std::move(detail)}; }
AgentError send_path_failed(std::string detail) { return AgentError{AgentError::Kind::MessageSendFailed, std::move(detail)}; }

// Raises the turn's cancel signal when the send goes away, whatever way it ends.
struct CancelOnDrop {
  core::CancelToken token;
  // Runs on every exit of the owning coroutine, including its destruction while suspended, so no
  // return path needs its own cancel.
  ~CancelOnDrop() { token.cancel(); }
};

std::string message_path(std::string_view session_id) {
  return fmt::format("/session/{}/message", percent_encode(session_id));
}

// Refusals made before anything is awaited; they also pin the agent of a self-check message.
AgentResult<void> refuse_or_pin(const OpencodeAgentService& service, MessageRequest& request) {
  if (service.guard_error) return std::unexpected(send_refused(*service.guard_error));
  if (service.standalone_root) {
    // A value from this check means the isolation no longer holds, so a set result is the refusal.
    if (check_standalone_isolation(*service.standalone_root)) {
      return std::unexpected(send_refused("Standalone fixture isolation changed"));
    }
    request.agent = service.standalone_file_check ? "quorvil-standalone-file-check" : "quorvil-standalone-chat-check";
    request.tools.reset();
  }
  // Stays empty without a self-check root, and apply_mounted_ui_route then leaves the request
  // alone. When it is set, it replaces an agent pinned by the standalone branch above.
  std::optional<std::string> mounted_agent;
  if (service.self_check_root) {
    auto refused = mounted_ui_isolation_error(host::check_seam().refuse_isolated_agent_work(*service.self_check_root));
    if (!refused) return refused;
    mounted_agent = service.self_check_flag ? "quorvil-mounted-ui-files" : "quorvil-mounted-ui-chat";
  }
  return apply_mounted_ui_route(request, service.job_kind, service.config_error, service.job_profile, mounted_agent);
}

// The meeting's processing-timing folder, when the service runs a job for a meeting.
std::optional<fs::path> timing_folder(const OpencodeAgentService& service) {
  // The id becomes a folder name below, so one that is not a single plain path component gives no
  // folder instead of a path elsewhere.
  if (!service.job_session_id || !storage::is_plain_path_component(*service.job_session_id)) return std::nullopt;
  auto scoped = storage::scoped_storage_root(storage::resolve_sessions_root());
  if (!scoped) return std::nullopt;
  return *scoped / *service.job_session_id / "data" / "processing-timing";
}

diagnostics::ModelJobTiming start_timing(const OpencodeAgentService& service, const std::string& message_id) {
  // The outcome fields start out as an unfinished request, so the start event below already
  // carries them: `completed` is false and `usage` is null until a result is known.
  core::Json details = core::Json::object();
  details["completed"] = false;
  details["error_category"] = "transport_or_cancellation";
  details["job"] = service.job_kind ? core::Json(*service.job_kind) : core::Json(nullptr);
  // Set once processing runs carry their id into the turns they start.
  details["processing_run_id"] = nullptr;
  details["profile"] = service.job_profile ? sidecars::to_json_job_profile(*service.job_profile) : core::Json(nullptr);
  details["request_id"] = message_id;
  details["started_at"] = core::format_rfc3339_millis(core::now_utc());
  details["usage"] = nullptr;
  std::optional<fs::path> folder = timing_folder(service);
  // Written before `folder` and `details` are moved into the timing object; without a folder no
  // start event is recorded.
  if (folder) diagnostics::append_diagnostics_event(*folder, "model_job_request_started", details);
  return diagnostics::ModelJobTiming(std::move(folder), std::move(details), std::chrono::steady_clock::now());
}

std::uint64_t unix_now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A system clock set before 1970 gives a negative count, which would wrap to a huge unsigned
  // number; it becomes 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Takes the routing hold: a job (or a refused route) makes its routing right first; any other
// service only keeps routing rewrites out for the turn.
core::Task<AgentResult<RoutingHold>> hold_routing(const OpencodeAgentService& service, const std::string& directory,
                                                  const AgentEventLog& log) {
  // A route error takes the same path as a job, so acquire_sidecar_routing decides the answer and
  // its error reaches the caller instead of a plain read hold.
  if (service.job_profile || service.config_error) {
    auto hold = co_await acquire_sidecar_routing(service, directory, log);
    co_return hold;
  }
  RoutingHold shared = co_await sidecar_routing_lock(service.base_url).read();
  co_return std::move(shared);
}

// The turn guard saw no progress: the send returns while the worker goes on until the server
// has answered the aborted turn.
AgentError given_up(std::int64_t activity_seconds, std::int64_t elapsed, const AgentEventLog& log) {
  // With a 120 s timeout and 121500 ms since the start, the text ends "(no turn progress for 120s,
  // elapsed=121500ms)". The same text goes to the process log, the event log and the returned
  // error.
  std::string text = fmt::format("The agent stopped responding and was cancelled (no turn progress for {}s, elapsed={}ms)",
                                 activity_seconds, elapsed);
  core::log::error(kSendTarget, fmt::format("[opencode] {}", text));
  log.append_line(stage_line_text("activity-timeout", "send_message_legacy", text));
  return send_path_failed(std::move(text));
}

core::Task<AgentResult<std::string>> send_text(OpencodeAgentService service, std::string session_id, std::string message,
                                               std::optional<nlohmann::json> tools, TurnLimits limits,
                                               const AgentEventLog& log) {
  core::log::debug(kSendTarget, fmt::format("Sending message to session {}: {}", session_id, message));
  const std::string directory = turn_directory(service);
  MessageOptions options = resolve_message_options(service);
  // Routing is settled before the model is resolved, and a failure here ends the send before any
  // request is built. No hold is kept from this step; send_message_legacy takes its own.
  auto routed = co_await ensure_sidecar_routing(service, directory, log);
  QV_CO_TRY(std::move(routed));
  std::optional<ModelOverride> model = options.model;
  // For a job the model stays as the options gave it, because send_message_legacy resolves it
  // again while it holds the routing.
  if (!service.job_profile) {
    auto resolved = co_await resolve_model_override(service, options.model, directory, log);
    model = QV_CO_TRY(std::move(resolved));
  }
  stdout_line(model ? fmt::format("[opencode] send_message model override: {}/{}", model->provider_id, model->model_id)
                    : std::string("[opencode] send_message model override: <none>"));
  MessageRequest request;
  request.parts.push_back(TextPart{std::move(message)});
  request.model = std::move(model);
  request.agent = std::move(options.agent);
  request.variant = std::move(options.variant);
  // Tools given by the caller replace the service's whole map; the two are not merged.
  request.tools = tools ? std::move(*tools) : std::move(options.tools);
  auto reply = co_await send_message_legacy(std::move(service), std::move(session_id), std::move(request), limits, log);
  co_return reply;
}

}  // namespace

core::Task<AgentResult<std::string>> send_message(OpencodeAgentService service, std::string session_id,
                                                  std::string message, TurnLimits limits, const AgentEventLog& log) {
  return send_text(std::move(service), std::move(session_id), std::move(message), std::nullopt, limits, log);
}

core::Task<AgentResult<std::string>> send_message_without_tools(OpencodeAgentService service, std::string session_id,
                                                                std::string message) {
  // The server honours only named switches in a message's tool map, not the wildcard: each of
  // its own tools is named as well.
  nlohmann::json tools{{"*", false}};
  // The finished map has 21 entries: the wildcard and the 20 names, all false. A tool added to the
  // server must be added to kServerTools to be switched off by name.
  for (const std::string_view tool : kServerTools) tools[std::string(tool)] = false;
  return send_text(std::move(service), std::move(session_id), std::move(message), std::move(tools), {},
                   AgentEventLog::process_log());
}

core::Task<AgentResult<std::string>> send_message_legacy(OpencodeAgentService service, std::string session_id,
                                                         MessageRequest request, TurnLimits limits,
                                                         const AgentEventLog& log) {
  // Runs ahead of the first await, so a refused message takes no lock and opens no connection. It
  // may also change the request's agent and tools, which the steps below build on.
  QV_CO_TRY(refuse_or_pin(service, request));

  storage::AccountSwitchReadGuard account;
  // A service that already carries an account hold shares it without waiting; only one without a
  // hold awaits a new read guard.
  if (service.account_hold) {
    account = service.account_hold->share();
  } else {
    account = co_await storage::acquire_account_switch_read_guard();
  }
  const std::string directory = turn_directory(service);
  // Taken before the routing hold, so a send queued behind another turn of its session does not
  // keep routing rewrites out while it waits. A turn that was given up still owns this lock until
  // its worker ends.
  TurnLock turn = co_await lock_agent_turn(service.base_url, directory, session_id);
  auto held = co_await hold_routing(service, directory, log);
  auto routing = QV_CO_TRY(std::move(held));

  if (service.job_profile) {
    // A job without tool use gets an analysis agent derived from the requested one, and its tool
    // map is overwritten whatever the caller set. A job with tool use keeps both as they came.
    if (!service.job_profile->profile.tool_use) {
      request.agent = job_analysis_agent(request.agent);
      request.tools = nlohmann::json{{"*", false}, {"question", false}};
    }
    // Resolved under the routing hold, so the routing cannot be rewritten between choosing the
    // model and posting the request.
    auto model = co_await resolve_model_override(service, request.model, directory, log);
    request.model = QV_CO_TRY(std::move(model));
  }

  // Logged while the routing is held, so the snapshot describes the configuration this turn runs
  // with.
  co_await log_config_snapshot(service, directory, limits.snapshot_limit, log);

  const std::string url = service.base_url + message_path(session_id);
  // Truncated to whole seconds for the log and the error text: a timeout of 1500 ms shows as 1.
  // The guard itself uses the full value.
  const auto activity_seconds = std::chrono::duration_cast<std::chrono::seconds>(service.timeout).count();
  stdout_line(fmt::format("[opencode] send_message_legacy: POST {} (activity_timeout={}s, ceiling={}s)", url,
                          activity_seconds, std::chrono::duration_cast<std::chrono::seconds>(limits.request_ceiling).count()));
  log.append_line(stage_line("server-request", "send_message_legacy",
                             {{"activityTimeoutSec", activity_seconds},
                              {"directory", directory},
                              {"request", request_diagnostic_json(request)},
                              {"url", url}}));
  TurnGuardLimits guard_limits = limits.guard;
  // The service's timeout overrides the one in the caller's guard limits; the other guard limits
  // are kept.
  guard_limits.no_progress_timeout = service.timeout;
  // Opened before the request is posted, so progress events sent early in the turn are not missed.
  TurnGuardStream guard_stream = co_await open_turn_guard(service, guard_limits);
  // The id must be fixed before the body is built, since the body, the timing record and the
  // worker all have to name the same message. An id set by the caller is kept.
  if (!request.message_id) request.message_id = new_message_id();
  const std::string message_id = *request.message_id;
  // The steady clock measures elapsed time and is unaffected by clock changes;
  // `request_started_ms` below is wall-clock time since the epoch.
  const auto started = std::chrono::steady_clock::now();
  diagnostics::ModelJobTiming timing = start_timing(service, message_id);
  const std::uint64_t request_started_ms = unix_now_ms();

  core::net::HttpRequest post = agent_request(service, "POST", message_path(session_id), directory, limits.request_ceiling);
  post.body = message_request_body(request);
  post.header("Content-Type", "application/json");
  CancelOnDrop cancel;
  std::optional<TaskRunHold> run = co_await hold_task_run_gate();

  // Every hold of the turn moves into the worker and is released when its request ends.
  ReplyWork work{
      .request = std::move(post),
      .service = service,
      .session_id = session_id,
      .message_id = message_id,
      .directory = directory,
      .request_started_ms = request_started_ms,
      .started = started,
      .timing = std::move(timing),
      .cancel = cancel.token,
      .holds = TurnHolds{std::move(account), std::move(turn), std::move(routing), std::move(run)},
      .limits = limits,
      .log = &log,
  };
  // From here the account, turn, routing and run holds belong to the worker. Returning early from
  // this function does not release them, so a later send to the same session waits until the
  // aborted request has ended. `service` and `session_id` were copied into the work because the
  // guard below still uses them.
  auto worker = core::JoinHandle<AgentResult<std::string>>::spawn(run_reply_worker(std::move(work)));
  auto guard = run_turn_guard(service, session_id, guard_limits, std::move(guard_stream));
  // The first side to finish cancels the other. Index 0 is the worker and index 1 the guard;
  // losing the race ends only the wait on the worker, which goes on running.
  auto race = worker.wait() || std::move(guard);
  auto first = co_await std::move(race);
  if (first.index() == 1) {
    // Tells the worker to abort the turn before the failure is logged and returned.
    cancel.token.cancel();
    co_return std::unexpected(given_up(activity_seconds, elapsed_ms(started), log));
  }
  // Two layers are unpacked here: the optional is empty when the worker did not run to completion,
  // and gets the generic retry message. A completed worker's own result, reply or error, is passed
  // on unchanged.
  auto result = worker.end() == core::TaskEnd::Completed ? worker.take_value() : std::nullopt;
  if (!result) co_return std::unexpected(send_path_failed("The agent request worker stopped; retry the task"));
  co_return std::move(*result);
}

}  // namespace quorvil::agent
