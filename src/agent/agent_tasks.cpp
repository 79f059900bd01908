#include "agent/agent_tasks.h"


#include <fmt/format.h>

#include "agent/message_options.h"
#include "agent/model_catalogue.h"
#include "agent/provider_routing.h"
#include "agent/send_message.h"
#include "agent/sidecar_start.h"
#include "agent/verified_routing.h"
#include "core/log.h"
#include "diagnostics/console_trace.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTasksTarget = "quorvil::agent::tasks";

// How far a task came, for the console of whoever runs the program.
void task_step_line(const std::string& line) {
  diagnostics::trace_line(line, core::log::Level::Debug, diagnostics::TraceStream::Err);
}

// The task in its folder: the session is made there and the turn is sent with it.
core::Task<AgentResult<AgentTaskResult>> run_task_in_folder(OpencodeAgentService service, std::string directory,
                                                            std::string prompt) {
  core::log::info(kTasksTarget, fmt::format("Running task in {}", directory));
  core::log::debug(kTasksTarget, fmt::format("Task prompt: {}", prompt));
  service.directory = directory;
  task_step_line("[opencode run_task] step 1: health check / start...");
  auto started = co_await start(service);
  QV_CO_TRY(std::move(started));
  task_step_line("[opencode run_task] step 1 OK");

  task_step_line("[opencode run_task] step 2: create_session...");
  auto created = co_await create_session_in_dir(service, std::move(directory));
  const auto session = QV_CO_TRY(std::move(created));
  task_step_line(fmt::format("[opencode run_task] step 2 OK, session_id={}", session));
  task_step_line("[opencode run_task] step 3: send_message...");

  auto sent = co_await send_message(std::move(service), session, std::move(prompt));
  const auto reply = QV_CO_TRY(std::move(sent));
  AgentTaskResult result = task_result_from_reply(reply, session);
  core::log::info(kTasksTarget, "Task completed via Opencode (legacy)");
  co_return result;
}

// The refusal of a message with images: a job whose profile does not take images.
std::optional<AgentError> image_refusal(const OpencodeAgentService& service) {
  if (!service.job_profile || service.job_profile->profile.image_input) return std::nullopt;
  return AgentError{AgentError::Kind::InvalidConfig,
                    fmt::format("This task uses screenshots, but the Quorvil {} profile has image input disabled. "
                                "Enable image input for this job with an image-capable model in Quorvil job profiles.",
                                service.job_profile->job)};
}

}  // namespace

std::optional<fs::path> file_derived_directory(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const fs::path path(file);
    if (!path.has_relative_path()) continue;  // empty, or a root alone
    const fs::path parent = path.parent_path();
    std::error_code ec;
    fs::path folder = parent.empty() ? fs::current_path(ec) : fs::absolute(parent, ec);
    if (ec) continue;
    return folder;
  }
  return std::nullopt;
}

core::Task<AgentResult<AgentTaskResult>> run_task(OpencodeAgentService service, const TaskFolder& folder,
                                                  std::string prompt) {
  return run_task_in_folder(std::move(service), folder.path(), std::move(prompt));
}

core::Task<AgentResult<AgentTaskResult>> run_task_in_session(OpencodeAgentService service, std::string session_id,
                                                             std::string message) {
  auto started = co_await start(service);
  QV_CO_TRY(std::move(started));
  const std::string base_url = service.base_url;
  auto sent = co_await send_message(std::move(service), session_id, std::move(message));
  if (!sent) forget_verified_routing(base_url);
  const auto reply = QV_CO_TRY(std::move(sent));
  co_return task_result_from_reply(reply, session_id);
}

core::Task<AgentResult<AgentTaskResult>> send_message_with_images(OpencodeAgentService service, std::string session_id,
                                                                  std::string message, std::vector<FilePart> images) {
  auto started = co_await start(service);
  QV_CO_TRY(std::move(started));
  co_return co_await send_started_message_with_images(std::move(service), std::move(session_id), std::move(message),
                                                      std::move(images));
}

core::Task<AgentResult<AgentTaskResult>> send_started_message_with_images(OpencodeAgentService service,
                                                                          std::string session_id, std::string message,
                                                                          std::vector<FilePart> images) {
  if (!images.empty()) {
    if (auto refused = image_refusal(service)) co_return std::unexpected(std::move(*refused));
  }

  // Prepared as a plain message is: the agent's directory, the service's send options, the
  // server's routing and, outside a job, the model the server can answer with.
  const std::string directory = turn_directory(service);
  MessageOptions options = resolve_message_options(service);
  auto routed = co_await ensure_sidecar_routing(service, directory);
  QV_CO_TRY(std::move(routed));
  std::optional<ModelOverride> model = options.model;
  if (!service.job_profile) {
    auto resolved = co_await resolve_model_override(service, options.model, directory);
    model = QV_CO_TRY(std::move(resolved));
  }

  MessageRequest request;
  request.parts.push_back(TextPart{std::move(message)});
  for (FilePart& image : images) request.parts.push_back(std::move(image));
  request.model = std::move(model);
  request.agent = std::move(options.agent);
  request.variant = std::move(options.variant);
  request.tools = std::move(options.tools);
  const std::string base_url = service.base_url;
  auto sent = co_await send_message_legacy(std::move(service), session_id, std::move(request));
  if (!sent) forget_verified_routing(base_url);
  const auto reply = QV_CO_TRY(std::move(sent));
  co_return task_result_from_reply(reply, session_id);
}

}  // namespace quorvil::agent
