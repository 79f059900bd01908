/*
 * Runs a to-do execution in stages: read the meeting's screenshot index, let a model pick from it,
 * build the message section with the chosen images, and send it. Index reading, prompt building
 * and section building block, so they go through on_worker, while the agent calls are awaited
 * directly. The last stage sends either to the agent session named in the task or to a new one,
 * with separate paths for messages with and without images. Each stage needs the result of the one
 * before, and the first error ends the run and is returned to the caller.
 */
#include "visual_agent/task_with_screenshots.h"

#include <fmt/format.h>

#include "agent/agent_sessions.h"
#include "agent/agent_tasks.h"
#include "agent/send_message.h"
#include "agent/sidecar_start.h"
#include "visual/visual_store.h"
#include "visual_agent/execution_screenshots.h"
#include "visual_agent/screenshot_selection.h"

namespace quorvil::visual_agent {
namespace {

namespace fs = std::filesystem;

// Gives a kind to failures that arrive as bare text, such as those of core::Result. Errors that
// are already an AgentError are passed on with their own kind instead.
agent::AgentError task_failure(std::string text) {
  return agent::AgentError{agent::AgentError::Kind::TaskExecutionFailed, std::move(text)};
}

// The closure is moved into the blocking call. Anything it captures by reference must live until
// the returned task has been awaited.
template <class F>
auto on_worker(F work) {
  return core::Runtime::global().run_blocking(std::move(work));
}

// A new session in the folder of the first target that names one (made when missing), else
// in the agent's own folder.
core::Task<agent::AgentResult<std::string>> execution_session(agent::OpencodeAgentService service,
                                                              const std::vector<std::string>& files) {
  // No folder can be derived from an empty target list or from targets that name none, and then
  // the session is opened without a directory.
  const auto folder = agent::file_derived_directory(files);
  if (!folder) {
    auto created = co_await agent::create_session(std::move(service));
    co_return created;
  }
  std::error_code error;
  // The error_code overload reports failure without throwing, and a folder that already exists is
  // not an error.
  fs::create_directories(*folder, error);
  if (error) co_return std::unexpected(task_failure(error.message()));
  auto created = co_await agent::create_session_in_dir(std::move(service), folder->string());
  co_return created;
}

// Requires task.agent_session_id to be set, because it is dereferenced here without a test;
// run_task_with_screenshots calls this after checking it.
core::Task<agent::AgentResult<agent::AgentTaskResult>> send_to_session(agent::OpencodeAgentService service,
                                                                       ScreenshotTask task, std::string text,
                                                                       std::vector<agent::FilePart> images) {
  // The caller's own send takes precedence and also handles the case without images, receiving an
  // empty list. The task is a by-value parameter, so the function object lives in this coroutine's
  // frame until the send has finished, which matters when it is a lambda coroutine that uses its
  // captures.
  if (task.session_send) {
    auto sent = co_await task.session_send(std::move(text), std::move(images));
    co_return sent;
  }
  if (images.empty()) {
    auto sent = co_await agent::run_task_in_session(std::move(service), *task.agent_session_id, std::move(text));
    co_return sent;
  }
  auto sent = co_await agent::send_message_with_images(std::move(service), *task.agent_session_id, std::move(text),
                                                      std::move(images));
  co_return sent;
}

// The execution without screenshots, sent as a plain message in its new session.
core::Task<agent::AgentResult<agent::AgentTaskResult>> run_in_execution_session(agent::OpencodeAgentService service,
                                                                                std::vector<std::string> files,
                                                                                std::string text) {
  // The agent is started before a session is asked for. The service is copied into the first two
  // calls because the final send still needs it.
  auto started = co_await agent::start(service);
  QV_CO_TRY(std::move(started));
  auto created = co_await execution_session(service, files);
  const std::string session = QV_CO_TRY(std::move(created));
  auto sent = co_await agent::send_message(std::move(service), session, std::move(text));
  const std::string reply = QV_CO_TRY(std::move(sent));
  // The plain send yields just the reply body, so the task result is assembled here from the body
  // and the session id.
  co_return agent::task_result_from_reply(reply, session);
}

// Follows the same order as run_in_execution_session, start, session, send, but the image send
// already returns a finished task result, so no reply is parsed here.
core::Task<agent::AgentResult<agent::AgentTaskResult>> send_with_images(agent::OpencodeAgentService service,
                                                                        std::vector<std::string> files, std::string text,
                                                                        std::vector<agent::FilePart> images) {
  auto started = co_await agent::start(service);
  QV_CO_TRY(std::move(started));
  auto created = co_await execution_session(service, files);
  const std::string session = QV_CO_TRY(std::move(created));
  auto sent = co_await agent::send_started_message_with_images(std::move(service), session, std::move(text),
                                                              std::move(images));
  co_return sent;
}

}  // namespace

std::optional<agent::AgentError> ensure_image_input_enabled(const agent::OpencodeAgentService& service) {
  // A configuration error is reported first, whatever the profile says.
  if (service.config_error) return agent::AgentError{agent::AgentError::Kind::InvalidConfig, *service.config_error};
  // An empty result means that images may be sent. A service without a job profile falls in this
  // case, since there is no setting to refuse them.
  if (!service.job_profile || service.job_profile->profile.image_input) return std::nullopt;
  return agent::AgentError{agent::AgentError::Kind::InvalidConfig,
                           fmt::format("This task uses screenshots, but the Quorvil {} profile has image input "
                                       "disabled. Enable image input for this job with an image-capable model in "
                                       "Quorvil job profiles.",
                                       service.job_profile->job)};
}

core::Result<std::vector<visual::SavedScreenshotEntry>> screenshot_index(const fs::path& meeting_dir) {
  // The guard lives until the function returns, so the lock covers the whole read of the index. A
  // poisoned lock is reported as an error and nothing is read.
  core::PoisonableMutex::Guard storage(visual::visual_storage_lock());
  if (storage.poisoned()) return core::fail("Screenshot storage unavailable");
  std::uint64_t unused = 0;
  auto set = QV_TRY(visual::select_handoff_screenshots(meeting_dir, {.copy = false, .index = true, .selection = {}}, unused));
  // The entries are a member of a local object, which a plain return would copy; the explicit move
  // avoids that.
  return std::move(set.entries);
}

core::Task<agent::AgentResult<std::set<std::string>>> select_execution_screenshots(
    agent::OpencodeAgentService service, std::string tasks_text, std::vector<visual::SavedScreenshotEntry> entries) {
  // The entries are captured by reference to avoid copying the whole index. They are a parameter
  // held in this coroutine's frame, the worker is awaited right below, and the list is needed
  // again to check the reply.
  auto build = [tasks_text, &entries] { return build_screenshot_selection_prompt(tasks_text, entries); };
  auto prompt = co_await on_worker(std::move(build));
  // The prompt is built before the agent is started, so a task list over the budget fails without
  // starting it or opening a session.
  if (!prompt) co_return std::unexpected(task_failure(std::move(prompt.error().message)));
  auto started = co_await agent::start(service);
  QV_CO_TRY(std::move(started));
  auto created = co_await agent::create_session(service);
  const std::string session = QV_CO_TRY(std::move(created));
  auto replied = co_await agent::send_message_without_tools(std::move(service), session, std::move(*prompt));
  const std::string body = QV_CO_TRY(std::move(replied));
  const agent::ParsedReply reply = agent::parse_agent_task_result(body);
  // A failed or cancelled reply is turned away before its output is read as a selection. Any other
  // status goes on to the parser, which rejects output that is not a JSON array of strings.
  if (reply.status == agent::TaskStatus::Failed || reply.status == agent::TaskStatus::Cancelled) {
    co_return std::unexpected(task_failure("Screenshot selection failed; retry execution"));
  }
  auto selected = parse_screenshot_selection(reply.output, entries);
  if (!selected) co_return std::unexpected(task_failure(std::move(selected.error().message)));
  co_return std::move(*selected);
}

core::Task<agent::AgentResult<agent::AgentTaskResult>> run_task_with_screenshots(agent::OpencodeAgentService service,
                                                                                 ScreenshotTask task) {
  auto read_index = [folder = task.meeting_dir] { return screenshot_index(folder); };
  auto index = co_await on_worker(std::move(read_index));
  if (!index) co_return std::unexpected(task_failure(std::move(index.error().message)));
  std::set<std::string> selected;
  // Without saved screenshots the model is not asked and the selection stays empty.
  if (!index->empty()) {
    auto picked = co_await select_execution_screenshots(service, task.tasks_text, std::move(*index));
    selected = QV_CO_TRY(std::move(picked));
  }
  // Checked after the selection and just when something was chosen, so a profile without image
  // input can still run tasks that need no screenshot.
  if (!selected.empty()) {
    if (auto refused = ensure_image_input_enabled(service)) co_return std::unexpected(std::move(*refused));
  }
  // Runs for an empty selection too, because the text sent below comes from the section and not
  // straight from the task's prompt. The closure holds copies, so it does not depend on the task,
  // which is moved from later.
  auto build = [folder = task.meeting_dir, prompt = task.task_prompt, selected] {
    return build_execution_screenshot_section(folder, prompt, selected);
  };
  auto section = co_await on_worker(std::move(build));
  if (!section) co_return std::unexpected(task_failure(std::move(section.error().message)));

  // An existing session wins over the target files, which are not looked at on this path.
  if (task.agent_session_id) {
    auto sent = co_await send_to_session(std::move(service), std::move(task), std::move(section->text),
                                         std::move(section->attachments));
    co_return sent;
  }
  // The choice rests on the attachments actually built, not on the names selected. Each of the
  // three branches returns, so moving the service, the task and the section in one leaves nothing
  // moved-from for another.
  if (section->attachments.empty()) {
    auto ran = co_await run_in_execution_session(std::move(service), std::move(task.target_files),
                                                 std::move(section->text));
    co_return ran;
  }
  auto sent = co_await send_with_images(std::move(service), std::move(task.target_files), std::move(section->text),
                                        std::move(section->attachments));
  co_return sent;
}

}  // namespace quorvil::visual_agent
