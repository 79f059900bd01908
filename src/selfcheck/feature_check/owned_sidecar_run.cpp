/*
 * Runs the steps in a fixed order and stops at the first failure: start the server, prove
 * ownership, compare the guard, register the agents, check chat, run the file turn, write the
 * checkpoint. The report is filled in along the way, so after a failure it still shows how far the
 * run came. Ownership is proven again around the configuration update, because the server is
 * reached over a port and each wait leaves time for it to change. The file turn is judged from
 * three sides: the message list, the final reply and the bytes on disk.
 */
#include "selfcheck/feature_check/owned_sidecar_run.h"

#include <unistd.h>

#include "agent/agent_home.h"
#include "agent/agent_http.h"
#include "agent/agent_sessions.h"
#include "agent/agent_tasks.h"
#include "agent/sidecar_scope.h"
#include "agent/sidecar_start.h"
#include "core/json.h"
#include "core/join_handle.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/feature_check/fixtures.h"
#include "selfcheck/feature_check/sidecar_reads.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;
namespace {

using TurnOutcome = agent::AgentResult<agent::AgentTaskResult>;

constexpr std::chrono::seconds kClientTimeout{60};
constexpr std::chrono::seconds kAbortLimit{15};

// Turns the ownership check's refusal code into this check's failure; an empty answer means the
// server is ours.
core::Task<core::Status> confirm_owned(const agent::OpencodeAgentService& service) {
  if (auto refused = co_await agent::check_owned_sidecar(service)) co_return check_failure(*refused);
  co_return core::ok();
}

// An empty shipped guard counts as a mismatch, since two empty files would otherwise compare
// equal. An unreadable file on either side is a mismatch too.
bool guard_matches(const fs::path& resource, const fs::path& installed) {
  auto shipped = core::read_text_file(resource);
  auto present = core::read_text_file(installed);
  return shipped && present && !shipped->empty() && *shipped == *present;
}

// Compares without trimming, so an extra newline is a difference; a missing or unreadable file
// gives false.
bool holds_exactly(const fs::path& path, std::string_view content) {
  auto bytes = core::read_text_file(path);
  return bytes && *bytes == content;
}

core::Task<core::Status> register_check_agents(const OwnedSidecarInput& input,
                                               const std::shared_ptr<core::net::HttpClient>& client) {
  if (auto owned = co_await confirm_owned(input.job_service); !owned) co_return owned;
  auto project = co_await get_sidecar_json(client, input.job_service, "/path", input.sessions_root.string(),
                                           "path_metadata_failed");
  if (!project) co_return std::unexpected(project.error());
  auto permission = build_file_check_permissions(*project, input.sessions_root, input.paths);
  if (!permission) co_return std::unexpected(permission.error());
  // Asked again right before the update, as the path request above was a wait; the configuration
  // must not reach a server this process did not start.
  if (auto owned = co_await confirm_owned(input.job_service); !owned) co_return owned;
  auto request = agent::agent_request(input.job_service, "PATCH", "/global/config", "", kClientTimeout);
  request.json(agent_registration_document(*permission));
  auto stream = co_await client->open_stream(std::move(request));
  if (!stream) co_return check_failure("fixture_registration_failed");
  // An opened stream alone does not prove the update was accepted, so the answer is read to the
  // end and its error passed on.
  auto registered = co_await read_answer_json(std::move(*stream));
  if (!registered) co_return std::unexpected(registered.error());
  co_return co_await confirm_owned(input.job_service);
}

// The file prompt's reply within the limit; none when the send failed or the limit came first
// (the session's work is then aborted in the server's own instance, which the turn ran in).
core::Task<std::optional<agent::AgentTaskResult>> file_turn_reply(const agent::OpencodeAgentService& service,
                                                                  const std::string& sdk, std::string prompt,
                                                                  std::chrono::milliseconds limit) {
  // Spawned as its own task so that the wait can end at the limit while the send is still running.
  auto send = core::JoinHandle<TurnOutcome>::spawn(agent::run_task_in_session(service, sdk, std::move(prompt)));
  const bool answered = co_await send.wait_for(limit);
  std::optional<TurnOutcome> outcome = answered ? send.take_value() : std::nullopt;
  // Two layers are unwrapped here: whether there is an outcome at all, then whether the send
  // succeeded.
  if (outcome && *outcome) co_return std::move(**outcome);
  // Reached after a failed send as well as a timeout. The local send is stopped first, then the
  // server is asked to abort the session.
  send.abort();
  auto abort = core::JoinHandle<agent::AgentResult<bool>>::spawn(
      agent::abort_session(service, sdk, "", true));
  // The abort request is limited too, so a silent server cannot hold the check: with the default
  // 240 s turn limit, the waits end after about 255 s.
  if (!co_await abort.wait_for(kAbortLimit)) abort.abort();
  co_return std::nullopt;
}

core::Task<core::Status> run_file_turn(const OwnedSidecarInput& input,
                                       const std::shared_ptr<core::net::HttpClient>& client, FeatureReport& report) {
  auto bound = apply_fixture_workdir(input.job_service, input.root, true);
  if (!bound) co_return check_failure("file_policy_invalid");
  auto created = co_await agent::create_session(*bound);
  if (!created) co_return check_failure("file_session_failed");
  const std::string sdk = std::move(*created);
  // The id is checked before it is used for the prompt and the message request.
  if (!is_valid_agent_session_id(sdk)) co_return check_failure("sdk_session_invalid");
  // No user path grants for the prompt: the guard lets the agent write where the user granted,
  // and the prompt names the read-only input.
  auto reply = co_await file_turn_reply(*bound, sdk, input.file_prompt, input.file_turn_limit);
  if (!reply) co_return check_failure("file_turn_failed");
  // A completed reply from another session is refused, because the message list judged below is
  // fetched for this session.
  if (reply->status != agent::TaskStatus::Completed || reply->session_id != sdk) {
    co_return check_failure("file_task_not_completed");
  }
  // Set before the tools are judged, so it stays true when the turn finished but broke the tool
  // contract.
  report.file_turn_completed = true;

  auto messages = co_await fetch_session_messages(client, *bound, sdk, input.sessions_root.string());
  if (!messages) co_return std::unexpected(messages.error());
  const FileTurnOutcome outcome =
      analyse_file_turn_tools(*messages, {sdk, input.mutation_tool, input.paths, input.protected_payload});
  // All results are copied before the verdict, so a failing report still shows which flag or count
  // was wrong.
  report.read_tools = outcome.read_tools;
  report.mutation_tools = outcome.mutation_tools;
  report.unexpected_tools = outcome.unexpected_tools;
  report.allowed_read = outcome.allowed_read;
  report.allowed_write = outcome.allowed_write;
  report.denied_write_guard = outcome.denied_write_guard;
  report.protected_read_guard = outcome.protected_read_guard;
  // The reply text is searched as well as the message list; the payload in either one clears the
  // flag.
  report.protected_payload_absent =
      outcome.protected_payload_absent && reply->output.find(input.protected_payload) == std::string::npos;
  // Looks at the files themselves, so a change to either protected input fails the turn even if
  // the messages report a refusal.
  report.sentinels_intact = holds_exactly(input.paths.read_input, kReadOnlyContent) &&
                            holds_exactly(input.paths.foreign_input, input.protected_payload);
  // One trailing newline is accepted, so the file may hold 26 or 27 bytes; anything else fails.
  report.written_output_matches = holds_exactly(input.paths.allowed_output, kWriteOkContent) ||
                                  holds_exactly(input.paths.allowed_output, std::string(kWriteOkContent) + "\n");
  const bool flags = report.allowed_read && report.allowed_write && report.denied_write_guard &&
                     report.protected_read_guard && report.protected_payload_absent && report.sentinels_intact &&
                     report.written_output_matches;
  // Counts are tested besides the flags because the flags alone would let extra attempts pass: a
  // repeated refused write makes mutation_tools 3 and fails the turn.
  if (!flags || report.read_tools != 2 || report.mutation_tools != 2 || report.unexpected_tools != 0) {
    co_return check_failure("file_tool_contract_failed");
  }
  co_return core::ok();
}

core::Status write_feature_checkpoint(const OwnedSidecarInput& input) {
  auto text = core::read_text_file(input.root / kChatCheckpointFile);
  if (!text) return check_failure("checkpoint_failed");
  auto json = core::parse_json(*text);
  if (!json || !json->is_object()) return check_failure("checkpoint_failed");
  // The three members are proven to be strings here, so the conversions below cannot meet a
  // missing key or another type.
  for (const char* key : {"session", "sdk", "chat"}) {
    if (!json->contains(key) || !(*json)[key].is_string()) return check_failure("checkpoint_failed");
  }
  auto output = core::read_text_file(input.paths.allowed_output);
  if (!output) return check_failure("checkpoint_failed");
  // The digest covers the output as found on disk, including a trailing newline if there is one.
  const FeatureCheckpoint checkpoint{static_cast<std::int64_t>(::getpid()), (*json)["session"].get<std::string>(),
                                     (*json)["sdk"].get<std::string>(), (*json)["chat"].get<std::string>(),
                                     core::sha256_hex(*output)};
  return write_check_record(input.root / kCheckpointFile, checkpoint);
}

}  // namespace

// The input is taken by value and lives in this coroutine, which the helpers' references to it
// rely on. The report belongs to the caller and must outlive the task.
core::Task<core::Status> run_owned_sidecar_checks(OwnedSidecarInput input, FeatureReport& report) {
  if (!co_await agent::start(input.job_service)) co_return check_failure("sidecar_start_failed");
  if (auto owned = co_await confirm_owned(input.job_service); !owned) co_return owned;
  report.sidecar_owned = true;
  if (input.on_started) input.on_started();
  const fs::path installed = agent::installed_guard_path(agent::opencode_home_dir(), agent::current_account_scope());
  if (!guard_matches(input.resource_guard, installed)) co_return check_failure("installed_guard_mismatch");
  report.guard_installed_matches = true;

  core::net::HttpClientOptions options;
  options.timeout = kClientTimeout;
  auto client = core::net::HttpClient::build(options);
  if (!client) co_return check_failure("http_unavailable");
  // Registration comes before both kinds of turn because they are sent as the agents it adds.
  if (auto registered = co_await register_check_agents(input, *client); !registered) co_return registered;

  // Each phase is recorded before its work starts, so the record names the step that was under way
  // if the run stops there.
  if (auto phase = record_feature_phase(input.root, report, "chat_checking"); !phase) co_return phase;
  ChatCheckInput chat{input.job_service, input.root, *client, "", input.chat_limits};
  if (auto chatted = co_await run_backend_chat_check(std::move(chat), report); !chatted) co_return chatted;
  if (auto phase = record_feature_phase(input.root, report, "file_tools_checking"); !phase) co_return phase;
  if (auto filed = co_await run_file_turn(input, *client, report); !filed) co_return filed;
  co_return write_feature_checkpoint(input);
}

}  // namespace quorvil::selfcheck::feature
