// The unified summary and to-do request from the prompt to its outcome: the prompt sent, the
// answer checked and taken apart, the speaker names checked again, the references resolved and
// the meeting locale stored when it was unknown. The caller publishes the outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/async_lock.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "model_jobs/job_route.h"
#include "settings/api_keys_config.h"
#include "storage/storage_root.h"
#include "summary/languages.h"
#include "todos/todo_item.h"
#include "workstream/todo_plan.h"
#include "workstream/unified_request.h"

namespace quorvil::workstream {

inline constexpr std::string_view kSupersededBeforeSummary = "Transcription was superseded before summary generation";
inline constexpr std::string_view kSupersededDuringSummary = "Transcription was superseded during summary generation";
inline constexpr std::string_view kEmptyUnifiedAnswer = "LLM returned empty response for unified extraction";
inline constexpr std::string_view kParticipantReferencesInAnswer = "Participant references are added by the application";
inline constexpr std::string_view kSpeakerNamesChanged =
    "Speaker names changed while the summary was generating. Generate it again.";

// The agent's final answer to the prompt, and whether the agent reported the turn as failed.
struct UnifiedExchangeReply {
  std::string text;
  bool failed = false;
};

// Sends the prompt and answers the agent's reply, or the failure's text.
using UnifiedExchange = std::function<core::Task<core::Result<UnifiedExchangeReply>>(std::string prompt)>;

// How the request reaches what lies outside the meeting folder.
struct UnifiedRunSeams {
  // Begins the meeting summary model job (its failure, such as an unreadable key file, ends
  // the run with its text) and answers the job's exchange.
  std::function<core::Task<core::Result<UnifiedExchange>>()> begin_job;
  // The guard of the transcription attempt that started the run: whether it is still the
  // meeting's current one. None when the run has no guard.
  std::function<bool()> attempt_current;
  // With a handle, the prompt, the answer and a failed exchange go to the agent event log.
  std::optional<host::AppHandle> app;
};

struct UnifiedSummaryOutcome {
  std::string summary;
  std::vector<todos::IpcTodoItem> todos;
  std::vector<LlmTodoEntry> human_only;
  std::string response_text;  // the answer without its participant clean-up blocks
  std::optional<std::string> title;
  std::uint64_t speaker_revision = 0;
  // The language the answer was read in, and whether the template puts the action items into
  // the summary: what the summary is composed with again once the to-dos are final.
  summary::Language language;
  bool action_items = true;
};

// Whether the settings turn automatic speaker names on; off without a settings state.
bool automatic_speaker_names_on(const host::AppHandle& app);

// The language a summary answer is read in: the meeting locale's, else the one the answer
// named, else the one detected from the stored transcript, else the first built-in language.
const summary::Language& answer_language(const std::optional<std::string>& summary_locale, std::string_view answer,
                                         const std::vector<storage::TranscriptLine>& stored_lines);

// The key file's agent section with the relay token the account settings choose: the
// desktop sign-in token when the settings route through the product server with it (none
// while nobody is signed in), else the file's own. "Failed to load API keys config: <error>"
// when the key file cannot be read.
core::Result<settings::OpencodeConfig> resolve_meeting_model_config(const std::optional<host::AppHandle>& app);

inline constexpr std::string_view kNoModelProvider =
    "no model provider is configured. Name the product server's relay (use_velterand_server) or an "
    "openai_api_key in the [opencode] section of the key file, then restart Quorvil";

// The agent section of a key file already read, with the relay token chosen as above.
core::Result<settings::OpencodeConfig> resolve_meeting_relay_credentials(const std::optional<host::AppHandle>& app,
                                                                          settings::OpencodeConfig config);

// Why the agent section gives the meeting's model jobs no way to a model: the credentials'
// error text, or kNoModelProvider when it names none for the agent server the program runs
// (which offers no provider the key file did not configure). A server left to its own
// configuration (override_global_config false) uses its own providers.
std::optional<std::string> meeting_model_refusal(const settings::OpencodeConfig& config);

// The meeting summary job's route under the agent section above.
core::Task<core::Result<model_jobs::ModelJobRoute>> meeting_summary_job_route(std::optional<host::AppHandle> app);

// Each prompt sent through the service as a task of its own.
UnifiedExchange task_exchange(agent::OpencodeAgentService service);

// The meeting summary job of the agent server the program runs: the job's route, and each
// prompt sent as a task of its own; the refusal of meeting_model_refusal before the server is
// started or asked. With `account_hold` the job's turns share the caller's account-switch hold;
// `on_retry` is told each retry of the model that the agent server reports for them.
core::Task<core::Result<UnifiedExchange>> begin_meeting_summary_job(
    std::string session_id, std::optional<host::AppHandle> app,
    std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold = {},
    std::function<void(const agent::TurnRetry&)> on_retry = {});

core::Task<core::Result<UnifiedSummaryOutcome>> run_unified_summary_todos(storage::StorageRoot root,
                                                                          UnifiedRequestInput input,
                                                                          UnifiedRunSeams seams);

// The request as its callers run it: in a model-job scope of its own (the caller's when it
// has one) bound to the active account's storage, so that its jobs share one processing run.
// The prompt carries the account's remembered spellings from that memory scope.
core::Task<core::Result<UnifiedSummaryOutcome>> run_summary_todos_job(storage::StorageRoot root,
                                                                      UnifiedRequestInput input,
                                                                      UnifiedRunSeams seams);

}  // namespace quorvil::workstream
