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

// The session for a task: in the files' folder when they name one, else the agent's own.
core::Task<AgentResult<std::string>> task_session(OpencodeAgentService service, const std::vector<std::string>& files) {
  std::optional<fs::path> folder = file_derived_directory(files);
  if (!folder) {
    auto created = co_await create_session(std::move(service));
    co_return created;
  }
  std::error_code ignored;
  fs::create_directories(*folder, ignored);
  std::string directory = folder->string();
  task_step_line(fmt::format("[opencode run_task] using file-derived directory: {}", directory));
  auto created = co_await create_session_in_dir(std::move(service), std::move(directory));
  co_return created;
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

core::Task<AgentResult<AgentTaskResult>> run_task(OpencodeAgentService service, std::string prompt,
                                                  std::vector<std::string> files) {
  core::log::info(kTasksTarget, fmt::format("Running task with {} files", files.size()));
  core::log::debug(kTasksTarget, fmt::format("Task prompt: {}", prompt));
  task_step_line("[opencode run_task] step 1: health check / start...");
  auto started = co_await start(service);
  QV_CO_TRY(std::move(started));
  task_step_line("[opencode run_task] step 1 OK");

  task_step_line("[opencode run_task] step 2: create_session...");
  auto created = co_await task_session(service, files);
  const auto session = QV_CO_TRY(std::move(created));
  task_step_line(fmt::format("[opencode run_task] step 2 OK, session_id={}", session));
  task_step_line("[opencode run_task] step 3: send_message...");

  auto sent = co_await send_message(std::move(service), session, std::move(prompt));
  const auto reply = QV_CO_TRY(std::move(sent));
  AgentTaskResult result = task_result_from_reply(reply, session);
  core::log::info(kTasksTarget, "Task completed via Opencode (legacy)");
  co_return result;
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
