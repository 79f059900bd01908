/*
 * Carries the chat check's HTTP traffic with its agent server and turns the answers into
 * registrations, message lists, status readings and tool audits. Requests go through one JSON
 * helper, so a send failure gets the caller's own code while status and body failures keep those
 * of read_sidecar_json. Server ownership is tested before a client is built, and registration
 * tests it again after its request. Meeting, account and prompts come from the shared check state,
 * which registration also marks once its last test has passed. The agent session id is read afresh
 * from the meeting's stored metadata by each operation that needs it.
 */
#include "selfcheck/chat/fixture_transport.h"

#include "agent/agent_home.h"
#include "agent/agent_http.h"
#include "agent/agent_sessions.h"
#include "agent/mounted_ui_step.h"
#include "agent/sidecar_scope.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/chat/sidecar_json.h"
#include "selfcheck/fixed_prompts.h"
#include "selfcheck/owned_agent_service.h"
#include "sidecars/runtime_discovery.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::chat {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kFixtureRequestLimit = 20s;
constexpr std::size_t kReadPrompt = 3;

// Whether the server on the service's port is this process's own child for the account now.
core::Task<std::optional<std::string>> ownership_refusal(const agent::OpencodeAgentService& service) {
  // Two refusals are kept apart: the ownership test itself failing, and the test succeeding with
  // the answer no. An empty result is the good case, so callers write "if refused, stop".
  auto owned = co_await agent::sidecar_owned_by_current_scope(service);
  if (!owned) co_return "sidecar_ownership_failed";
  if (!*owned) co_return "owned_sidecar_required";
  co_return std::nullopt;
}

// One request's JSON answer; `unsent` when it could not be sent or its head not received.
core::Task<core::Result<core::Json>> json_answer(core::net::HttpClient& client, core::net::HttpRequest request,
                                                 std::string_view unsent) {
  // Only a failure before the response head arrives is reported as `unsent`. From here on the
  // reader decides, so a 404 comes back as "sidecar_http_failed" whichever request was made.
  auto stream = co_await client.open_stream(std::move(request));
  if (!stream) co_return check_failure(unsent);
  co_return co_await read_sidecar_json(std::move(*stream));
}

std::string scoped_sessions_text(const agent::OpencodeAgentService& service) {
  return agent::scoped_sessions_root(service.account_scope).string();
}

// The files permission once the case reaches its files: the server's path answer for the
// canonical scoped sessions root, checked against the meeting's folder.
core::Task<core::Result<core::Json>> files_permission(const agent::OpencodeAgentService& service,
                                                      core::net::HttpClient& client, const fs::path& check_root) {
  // The sessions root is canonicalised first because it serves three times: as the folder of the
  // path request, as the base of the scope comparison below, and as an input of the permission.
  auto sessions = canonicalize_fixture_path(agent::scoped_sessions_root(service.account_scope));
  if (!sessions) co_return std::unexpected(sessions.error());
  std::optional<std::string> meeting;
  // The meeting id is copied out, so that the look into the shared state has ended before the
  // request is awaited.
  sealed_case::inspect_ui_check_state([&](const sealed_case::UiCheckState& state) { meeting = state.session_id; });
  if (!meeting) co_return check_failure("fixture_session_missing");
  // The id becomes a path component below, so its form is checked before any path is built from
  // it.
  if (!is_fixture_id(*meeting)) co_return check_failure("fixture_session_invalid");
  auto answer = co_await json_answer(
      client, agent::agent_request(service, "GET", "/path", sessions->string(), kFixtureRequestLimit),
      "fixture_path_metadata_failed");
  if (!answer) co_return std::unexpected(answer.error());
  FixtureFiles files = fixture_files(check_root, *meeting);
  auto attachment = canonicalize_fixture_path(files.attachment);
  if (!attachment) co_return check_failure("fixture_path_invalid");
  files.attachment = *attachment;
  // The session store's paths must equal those built from the canonical scoped root. With a root
  // of /s and a meeting m1, the backup folder has to be exactly /s/m1/backup. As fixture_files
  // does not resolve links, a store root reached through a link is refused here, and no permission
  // is built for a folder spelled in two ways.
  const fs::path scoped = *sessions / *meeting;
  if (files.working_copy != scoped / "output" / std::string(kUiAttachmentName) ||
      files.backup_folder != scoped / "backup") {
    co_return check_failure("fixture_session_scope_changed");
  }
  co_return build_files_permission(*answer, *sessions, files);
}

std::optional<std::string> file_bytes(const fs::path& path) {
  auto text = core::read_text_file(path);
  // An empty file counts as unreadable, so two empty guard files can never pass as a match in
  // guard_refusal.
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

// The shipped guard lies in the copied application and the one installed for the recorded
// account is the same.
std::optional<std::string> guard_refusal() {
  std::optional<std::int64_t> account;
  fs::path copy;
  // Both values are taken in one look at the state, so the account and the application copy belong
  // to the same moment.
  sealed_case::inspect_ui_check_state([&](const sealed_case::UiCheckState& state) {
    account = state.recorded_account;
    copy = state.app_copy;
  });
  auto resources = sidecars::find_resources_dir();
  if (!resources) return "guard_unavailable";
  if (!account) return "account_unavailable";
  std::error_code ec;
  // Canonicalising resolves links, so the containment test below judges where the shipped guard
  // really lies. On an error the path is not read at all and the guard counts as mismatched.
  const fs::path shipped = fs::canonical(*resources / "opencode-plugin" / "quorvil-fs-guard.js", ec);
  const auto installed =
      file_bytes(agent::installed_guard_path(agent::opencode_home_dir(), storage::account_scope_for_user(*account)));
  const auto original = ec ? std::nullopt : file_bytes(shipped);
  // An empty copy path is refused by itself before the containment test. After that, both files
  // must have been read and be equal byte for byte; a missing file and a differing one give the
  // same code.
  if (copy.empty() || !starts_with_components(shipped, copy) || !original || !installed || *original != *installed) {
    return "installed_guard_mismatch";
  }
  return std::nullopt;
}

}  // namespace

core::Result<std::string> recorded_agent_session(const std::string& meeting_id) {
  // Metadata that cannot be loaded and metadata without an agent session share one code, so a
  // caller cannot tell a damaged record from a session not yet started.
  auto metadata = storage::load_session_metadata(storage::resolve_sessions_root(), meeting_id);
  if (!metadata || !metadata->opencode_session_id) return check_failure("sdk_session_missing");
  if (!is_fixture_id(*metadata->opencode_session_id)) return check_failure("sdk_session_invalid");
  return *metadata->opencode_session_id;
}

FixtureFiles fixture_files(const fs::path& check_root, const std::string& meeting_id) {
  // Nothing here touches the disk, so the paths may name files that do not exist yet. Callers that
  // need resolved paths canonicalise them themselves, as files_permission does for the attachment.
  const fs::path meeting = storage::session_dir_path(storage::resolve_sessions_root(), meeting_id);
  return FixtureFiles{check_root / "inputs" / std::string(kUiAttachmentName),
                      meeting / "output" / std::string(kUiAttachmentName), meeting / "backup"};
}

core::Result<std::shared_ptr<core::net::HttpClient>> fixture_http_client() {
  core::net::HttpClientOptions options;
  options.timeout = kFixtureRequestLimit;
  // Requests go straight to the server, whatever proxy is configured for the machine.
  options.use_proxy = false;
  auto client = core::net::HttpClient::build(options);
  if (!client) return check_failure("http_unavailable");
  return *client;
}

// The service is taken by value, as in the other coroutines that callers start: its copy lives in
// the coroutine's frame and stays valid across every suspension, also for the helpers that take it
// by reference.
core::Task<std::optional<std::string>> register_mounted_ui_agents(agent::OpencodeAgentService service) {
  if (auto refused = co_await ownership_refusal(service)) co_return refused;
  auto client = fixture_http_client();
  if (!client) co_return client.error().message;
  // The all-deny permission stands unless the service carries both the self-check flag and a check
  // root. When it does, a failure to build the files permission ends the registration; it does not
  // fall back to denying.
  core::Json permission = all_deny_files_permission();
  if (service.self_check_flag && service.self_check_root) {
    auto made = co_await files_permission(service, **client, *service.self_check_root);
    if (!made) co_return made.error().message;
    permission = std::move(*made);
  }
  auto request = agent::agent_request(service, "PATCH", "/global/config", "", kFixtureRequestLimit);
  request.json(build_mounted_ui_agent_config(std::move(permission)));
  auto registered = co_await json_answer(**client, std::move(request), "fixture_registration_failed");
  if (!registered) co_return registered.error().message;
  // Ownership is asked a second time because the server could have been replaced while the
  // requests were awaited. Only an answer from a server that is still the check's own counts.
  if (auto refused = co_await ownership_refusal(service)) co_return refused;
  if (auto refused = guard_refusal()) co_return refused;
  // The two report flags are set together and last, so neither is set by a run that failed at an
  // earlier step.
  sealed_case::update_ui_check_state([](sealed_case::UiCheckState& state) {
    state.report.sidecar_owned = true;
    state.report.guard_installed_matches = true;
  });
  co_return std::nullopt;
}

core::Task<core::Result<core::Json>> fetch_agent_messages(agent::OpencodeAgentService service,
                                                          std::string meeting_id) {
  if (auto refused = co_await ownership_refusal(service)) co_return check_failure(*refused);
  auto session = recorded_agent_session(meeting_id);
  if (!session) co_return std::unexpected(session.error());
  auto client = fixture_http_client();
  if (!client) co_return std::unexpected(client.error());
  // The id is percent-encoded as a path segment, so no character in it can add a segment or a
  // query.
  const std::string path = "/session/" + agent::percent_encode(*session) + "/message";
  // This request names the account's sessions root as its folder, unlike the status probe, which
  // must name the meeting's own.
  co_return co_await json_answer(
      **client, agent::agent_request(service, "GET", path, scoped_sessions_text(service), kFixtureRequestLimit),
      "sidecar_messages_failed");
}

core::Task<std::optional<AgentSessionStatus>> probe_agent_session_status(agent::OpencodeAgentService service,
                                                                         std::string meeting_id) {
  // Every failure in this probe becomes none, so a caller must treat none as "not known" and never
  // as idle.
  if (co_await ownership_refusal(service)) co_return std::nullopt;
  auto session = recorded_agent_session(meeting_id);
  // A recorded id is not enough: the session must also pass verification for this service before
  // its status is asked.
  if (!session || !co_await agent::verify_opencode_session(service, *session)) co_return std::nullopt;
  auto client = fixture_http_client();
  if (!client) co_return std::nullopt;
  // A session's status is kept by the server's instance of the folder its turns run in: the
  // meeting's own.
  const std::string folder = storage::session_dir_path(storage::resolve_sessions_root(), meeting_id).string();
  auto answer = co_await json_answer(
      **client, agent::agent_request(service, "GET", "/session/status", folder, kFixtureRequestLimit),
      "sidecar_http_failed");
  if (!answer) co_return std::nullopt;
  co_return read_session_status(*answer, *session);
}

core::Task<core::Result<ToolAudit>> audit_agent_session(agent::OpencodeAgentService service, std::string meeting_id) {
  // The fetch has already tested ownership and the session id. The id is read again below because
  // the audit needs its text to match the messages against.
  auto messages = co_await fetch_agent_messages(service, meeting_id);
  if (!messages) co_return std::unexpected(messages.error());
  auto session = recorded_agent_session(meeting_id);
  if (!session) co_return check_failure("sdk_session_missing");
  // The state is taken as one copy that lives until the coroutine ends, so the prompt reference
  // below stays valid and prompt and data root belong together.
  std::optional<sealed_case::UiCheckState> state = sealed_case::ui_check_state();
  if (!state) co_return check_failure("fixed_ui_mode_required");
  const std::string& read_prompt = state->fixed_prompts[kReadPrompt];
  // An empty prompt has to stop here: a search for empty text succeeds in every string, so each
  // user message with a text part would count as the read prompt.
  if (read_prompt.empty()) co_return check_failure("fixed_read_prompt_missing");
  const FixtureFiles files = fixture_files(state->data_root, meeting_id);
  // The initialisers follow the member order of ToolAuditScope: session, read prompt, attachment,
  // working copy, backup folder, and the backup copy, which has the attachment's name inside that
  // folder.
  const ToolAuditScope scope{*session,           read_prompt, files.attachment, files.working_copy, files.backup_folder,
                             files.backup_folder / std::string(kUiAttachmentName)};
  co_return audit_agent_tools(*messages, scope);
}

void install_mounted_ui_fixture_step() {
  agent::install_mounted_ui_step(agent::MountedUiStep{
      .keep_service = [](const agent::OpencodeAgentService& service) { hold_owned_agent_service(service); },
      .register_agents = register_mounted_ui_agents});
}

}  // namespace quorvil::selfcheck::chat
