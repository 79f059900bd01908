/*
 * Answers one chat question by running a single agent task. chat_send_message holds the account
 * read guard and sets up the model job and memory scopes around ask_once, which does the work in
 * order: check the input, stage the files, build the prompt, record it as an artifact, run the
 * agent. A failure in staging, in making the task folder or in the agent run ends the question
 * with a failure envelope; a failure to record the artifact does not.
 */
#include "chat_commands/one_shot_chat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "agent/agent_tasks.h"
#include "agent/task_folder.h"
#include "artifacts/artifact_events.h"
#include "artifacts/artifact_store.h"
#include "chat_commands/chat_turn.h"
#include "chat_commands/prompt_sections.h"
#include "core/environment.h"
#include "core/ids.h"
#include "core/text.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "model_jobs/model_job_start.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "workstream/unified_run.h"

namespace quorvil::chat_commands {

namespace fs = std::filesystem;

namespace {

using Envelope = host::CommandEnvelope<std::string>;

std::unexpected<core::Error> dir_error(const fs::path& path, std::string_view why) {
  return core::fail(fmt::format("Failed to create attachment dir: {}: {}", path.string(), why));
}

// Makes the folder 0700 when missing; an existing one must be this user's own folder, not a
// link, and is narrowed to 0700.
core::Status private_folder(const fs::path& path) {
  // mkdir makes one level only, so the parent must exist already. EEXIST is no error here: the
  // checks below decide whether the existing folder can be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return dir_error(path, std::strerror(errno));
  struct stat info {};
  // lstat looks at the path itself, where stat would follow a link and report its target. The
  // checks must come before the chmod, which does follow links.
  if (::lstat(path.c_str(), &info) != 0) return dir_error(path, std::strerror(errno));
  if (S_ISLNK(info.st_mode)) return dir_error(path, "it is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return dir_error(path, "it is not a folder");
  if (info.st_uid != ::geteuid()) return dir_error(path, "it belongs to another user");
  // Runs for a new folder too, since the umask may have taken bits away from the mode given to
  // mkdir. A folder found with 0755 is narrowed, one with 0700 is left alone.
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    return dir_error(path, std::strerror(errno));
  }
  return {};
}

// A relative XDG_RUNTIME_DIR is ignored, as it would make the place depend on the working
// directory. The temporary folder is usually shared by all users, so the user id in the name keeps
// their folders apart: user 1000 gets velterand-1000.
fs::path staging_base() {
  if (const auto runtime = core::environment_variable("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
    return fs::path(*runtime) / "velterand";
  }
  std::error_code ec;
  auto temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / fmt::format("velterand-{}", ::geteuid());
}

core::Task<agent::OpencodeAgentService> one_shot_agent(host::AppHandle app, std::optional<std::string> current) {
  // When no meeting configuration can be resolved, the default application settings supply the
  // Opencode part, so the question still gets a route.
  auto config = workstream::resolve_meeting_model_config(app);
  // Named first: GCC 12 copies an aggregate built inside a co_await expression bytewise.
  settings::OpencodeConfig opencode = config ? *config : settings::default_app_config().opencode;
  auto route = co_await model_jobs::resolve_model_job_route(std::move(opencode), sidecars::ModelJobKind::TaskExecution);
  // With a current session the job is begun under its id; without one the service is built from
  // the route alone.
  if (current) co_return model_jobs::begin_model_job(route, *current).service;
  co_return model_jobs::build_job_agent_service(route);
}

core::Task<Envelope> ask_once(std::string message, std::vector<chat::ChatAttachment> attachments,
                              sessions::SessionManager& manager, host::AppHandle app) {
  // A message of blanks counts as no text. It is refused only when there are no attachments
  // either; with attachments the prompt starts from kNoTextBaseMessage instead.
  const bool has_text = !core::trim(message).empty();
  if (!has_text && attachments.empty()) co_return Envelope::failure(std::string(kEmptyMessage));

  chat::TurnAttachments staged;
  std::vector<std::string> descriptions;
  if (!attachments.empty()) {
    auto base = private_chat_attachments_dir();
    if (!base) co_return Envelope::failure(base.error().message);
    // A new folder per question keeps files of the same name from different questions apart. It
    // must be made before staging writes into it.
    const auto folder = *base / core::new_uuid();
    if (auto made = private_folder(folder); !made) co_return Envelope::failure(made.error().message);
    if (auto written = chat::stage_inline_attachments(attachments, folder, staged); !written) {
      co_return Envelope::failure(written.error().message);
    }
    for (const auto& attachment : attachments) descriptions.push_back(attachment_description(attachment));
  }
  const std::string prompt = build_basic_message(has_text ? message : std::string(kNoTextBaseMessage), descriptions);

  auto current = co_await manager.current_session_id();
  core::Json listed = core::Json::array();
  for (const auto& description : descriptions) listed.push_back(description);
  // Without a current session the artifact is filed under "default", while the agent below still
  // gets the empty optional. The payload keeps both the built prompt and the message as it was
  // typed.
  artifacts::NewArtifact request{current.value_or("default"), artifacts::ArtifactType::UserInstruction,
                                 artifacts::ArtifactCreator::User, {},
                                 core::Json{{"text", prompt}, {"rawMessage", message}, {"attachments", std::move(listed)}},
                                 core::Json{{"source", "chat"}}};
  // Recorded before the agent runs, so the question stays on record even when the agent fails. The
  // event goes out only for an artifact that was stored.
  if (auto created = artifacts::create_artifact(storage::account_artifacts_dir(), request)) {
    (void)artifacts::emit_artifact_event(app, "artifact:created", *created);
  }

  auto agent = co_await one_shot_agent(app, current);
  // The question is a task of its own: its agent works in a folder of its own.
  auto own_folder = agent::TaskFolder::create();
  if (!own_folder) co_return Envelope::failure(own_folder.error().message);
  auto answered = co_await agent::run_task(std::move(agent), *own_folder, prompt);
  // Must come before the output is read: the dereference below relies on no failure text meaning
  // that there is an answer.
  if (auto failure = agent::task_failure_text(answered)) {
    co_return Envelope::failure(fmt::format("Agent error: {}", *failure));
  }
  co_return Envelope::ok(std::move(answered->output));
}

}  // namespace

core::Result<fs::path> private_chat_attachments_dir() {
  // The base goes first because private_folder cannot make missing parents. Checking both levels
  // also keeps the inner folder from being reached through a base that was refused.
  const auto base = staging_base();
  QV_TRY(private_folder(base));
  QV_TRY(private_folder(base / "chat_attachments"));
  return base / "chat_attachments";
}

std::string attachment_description(const chat::ChatAttachment& attachment) {
  // The type inside the data URL wins over the declared content type, and application/octet-stream
  // stands in when neither is given. A file a.png whose URL says image/png is listed as "a.png
  // (image/png)", whatever its content type says.
  auto parsed = chat::parse_chat_data_url(attachment.data_url);
  std::string mime = "application/octet-stream";
  if (parsed && parsed->mime_type) {
    mime = *parsed->mime_type;
  } else if (attachment.content_type) {
    mime = *attachment.content_type;
  }
  return fmt::format("{} ({})", attachment.name, mime);
}

core::Task<host::CommandEnvelope<std::string>> chat_send_message(std::string message,
                                                                 std::optional<std::vector<chat::ChatAttachment>> attachments,
                                                                 sessions::SessionManagerState& state, host::AppHandle app) {
  // Taken before the account is read and kept until this coroutine ends, so the scope worked out
  // below belongs to the account the whole question runs under. With no active account the scope
  // stays empty.
  auto account = co_await storage::acquire_account_switch_read_guard();
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto asked = ask_once(std::move(message), attachments.value_or(std::vector<chat::ChatAttachment>{}), *state.manager,
                        app);
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(asked));
  co_return co_await memory::with_memory_scope(std::move(scoped));
}

}  // namespace quorvil::chat_commands
