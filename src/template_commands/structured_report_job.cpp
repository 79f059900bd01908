/*
 * Generates a report in three stages: prepare_report gathers and checks the inputs, ask_for_report
 * gets the model's reply, and finish_report publishes the parsed and validated result. No summary
 * or speaker lock is held by this code while the model works, so the summary and transcript may
 * change meanwhile. The last stage therefore compares them with what was prepared, under the locks
 * that keep them still until the file is written. A refusal at any stage ends the job with a
 * message for the caller, except a transient route error, which carries none.
 */
#include "template_commands/structured_report_job.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "agent/agent_tasks.h"
#include "agent/task_folder.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/text.h"
#include "model_jobs/job_route.h"
#include "model_jobs/model_job_start.h"
#include "sessions/meeting_export_file.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "summary/transcript_language.h"
#include "template_commands/report_body.h"
#include "templates/prompt_templates.h"
#include "templates/structured_report.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"
#include "workstream/task_extract_tool.h"
#include "workstream/todo_entries.h"
#include "workstream/unified_run.h"

namespace quorvil::template_commands {
namespace {

using model_jobs::ModelJobCommandError;
using Refusal = std::unexpected<ModelJobCommandError>;

Refusal refuse(std::string text) { return Refusal(ModelJobCommandError{std::move(text)}); }
Refusal refuse(std::string_view text) { return refuse(std::string(text)); }

// What the job reads before the model is asked: the meeting record, the summary the prompt is
// made from, the action plan the page shows, the prompt itself and the speaker files read, so
// that the last check parses the transcript again only when it changed meanwhile.
struct PreparedReport {
  storage::SessionMetadata record;
  std::string summary;
  workstream::LlmTodoPlan plan;
  std::string prompt;
  speaker_evidence::SpeakerStateSnapshot speaker_files;
};

std::expected<PreparedReport, ModelJobCommandError> prepare_report(const ReportGenerationInput& input) {
  auto record = storage::load_session_metadata(input.root, input.session_id);
  if (!record) return refuse(record.error().message());
  // Checked before the summary and transcript are read, since an operation still running on the
  // meeting could change them.
  if (storage::is_busy_session_state(record->state)) return refuse(kReportMeetingBusy);
  speaker_evidence::SpeakerStateSnapshot speaker_files;
  auto state = speaker_evidence::load_speaker_state_keeping_files(input.root, input.session_id, speaker_files);
  if (!state) return refuse(state.error().message());
  if (state->summary_evidence_changed) return refuse(kReportSummaryFromOlderTranscript);
  // A summary that is absent and one that is not exportable get the same refusal as a meeting
  // without a summary source.
  if (!state->summary_text || !sessions::summary_is_exportable(*state->summary_text)) {
    return refuse(kReportNeedsSummary);
  }
  auto todo_items = todos::read_session_todos(input.root, input.session_id);
  if (!todo_items) return refuse(todo_items.error().message());
  const auto action_items = workstream::load_all_action_items(input.root, input.session_id);
  const bool has_saved_actions = !todo_items->empty() || !action_items.empty();
  // The initializers follow the field order of PreparedReport, with the prompt left empty until it
  // is rendered from prepared.summary. The state's summary text is moved out here and must not be
  // read from it again.
  PreparedReport prepared{std::move(*record), std::move(*state->summary_text),
                          workstream::todos_to_llm_entries(*todo_items, action_items), {}, std::move(speaker_files)};
  auto prompt = templates::render_prompt_template_vars(
      kStructuredSummaryPromptName, {{"summary_json", report_summary_json(has_saved_actions, prepared.summary)}});
  if (!prompt) return refuse(kReportPromptUnavailable);
  prepared.prompt = std::move(*prompt);
  return prepared;
}

// The model's reply text, through the "visual_report" route and the agent "extraction".
core::Task<ReportResult> ask_for_report(const ReportGenerationInput& input, std::string prompt) {
  // Takes the input by reference across suspensions, so the caller has to keep it alive until this
  // task is done; generate_structured_report does so by awaiting it directly.
  auto config = workstream::resolve_meeting_model_config(input.app);
  if (!config) co_return refuse(config.error().message);
  auto refusal = workstream::meeting_model_refusal(*config);
  auto route = co_await model_jobs::resolve_model_job_route(std::move(*config), sidecars::ModelJobKind::VisualReport);
  // A transient route error returns before a job is begun, with a default-constructed error in
  // place of a message.
  if (route.error && route.error_transient) co_return Refusal(ModelJobCommandError{});
  // The route's own error wins over the refusal. Either one travels inside the route into
  // begin_model_job, and is not returned from here.
  if (refusal && !route.error) route.error = std::move(refusal);
  auto job = model_jobs::begin_model_job(route, input.session_id);
  job.service.agent = std::string(workstream::kExtractionAgentName);
  job.service.account_hold = input.account_hold;
  auto folder = agent::TaskFolder::create();
  if (!folder) co_return refuse(folder.error().message);
  auto reply = co_await agent::run_task(std::move(job.service), *folder, std::move(prompt));
  if (!reply) co_return refuse(reply.error().message());
  const std::string_view text = core::trim(reply->output);
  // A failed run that left text is refused with that text as the message. A failed run without
  // text, any other unfinished status, or a completed run with only blank output gets the general
  // message below.
  if (reply->status == agent::TaskStatus::Failed && !text.empty()) co_return refuse(std::string(text));
  if (reply->status != agent::TaskStatus::Completed || text.empty()) co_return refuse(kReportWithoutText);
  // Trimming served only the checks; the reply is passed on with its surrounding whitespace.
  co_return std::move(reply->output);
}

// Under the speaker storage lock, which every change of the summary or the transcript holds:
// the last checks, the page and its file.
ReportResult write_checked_report(const ReportGenerationInput& input, const PreparedReport& prepared,
                                  const templates::Report& report, const speaker_evidence::SpeakerState& state,
                                  const storage::StorageRoot& pinned) {
  // Read again through the pinned root, and compared below as a whole with the text the prompt was
  // made from, so a single changed character refuses the report.
  auto summary = storage::read_session_summary(pinned, input.session_id);
  if (!summary) return refuse(summary.error().message());
  if (!*summary || **summary != prepared.summary) return refuse(kReportSummaryChanged);
  if (state.summary_evidence_changed) return refuse(kReportTranscriptChanged);
  auto source = templates::read_summary_source_key(input.output_dir);
  if (!source) return refuse(source.error().message);
  // Equal text is not enough: the source key on disk must also still match the one the command
  // read before the job began.
  if (templates::summary_source_changed(*source, input.source)) return refuse(kReportSummaryChanged);

  // A language set for the meeting decides both the page language and the headings. Without one,
  // the page language is detected from the summary, with "en" when nothing is detected, while the
  // headings follow the transcript, so the two can differ.
  const summary::Language* meeting_language = settings::meeting_summary_language(pinned, input.session_id);
  const summary::Language* language =
      meeting_language ? meeting_language : summary::detect_summary_language(prepared.summary);
  const auto& headings =
      meeting_language ? meeting_language->headings : summary::summary_language_for_transcript(state.lines);
  const templates::ReportPageContext context{input.ui_language, prepared.record.created_at,
                                             templates::OffsetDateTime{core::now_utc(), {}}};
  const std::string page = render_report_body(prepared.record.name, language ? language->code : "en",
                                              prepared.summary, report, prepared.plan, headings, context);
  // A fresh id for each run gives the page a file of its own instead of replacing an earlier
  // report's.
  const std::string report_id = core::new_uuid();
  auto output = templates::resolve_meeting_output_dir(pinned, input.session_id);
  if (!output) return refuse(output.error().message);
  const std::string shared = templates::add_share_button(page, report_id, input.session_id);
  // The source key goes into the page itself, next to the share button, so that a later lookup can
  // tell which summary the report belongs to.
  auto written = templates::write_report_file(*output, report_id,
                                              templates::add_summary_source_meta(shared, input.source.key));
  if (!written) return refuse(written.error().message);
  return report_id;
}

// The final step under the session manager's summary locks, so that no edit of the summary
// lands between the last check and the write.
core::Task<ReportResult> finish_report(const ReportGenerationInput& input, PreparedReport& prepared,
                                       const templates::Report& report) {
  // This refusal stands if the callback below is never run; otherwise the callback replaces it
  // with the report id or a more exact refusal.
  ReportResult result = refuse(kReportSummaryChanged);
  // The outcome leaves through result and not through the callback's return value, which is empty
  // whether the report was written or refused. The captured references stay valid because the
  // publishing call is awaited in this frame.
  auto publish = [&](sessions::SessionManager::SummaryCopies&) -> storage::StorageResult<std::optional<std::string>> {
    auto checked = speaker_evidence::with_consistent_speaker_state(
        input.root, input.session_id,
        [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
          result = write_checked_report(input, prepared, report, state, pinned);
          // A refused check still returns success here, so the error branch below covers only
          // failures of the speaker state step itself and does not overwrite the refusal.
          return storage::StorageStatus{};
        },
        &prepared.speaker_files);
    if (!checked) result = refuse(checked.error().message());
    return std::optional<std::string>{};
  };
  (void)co_await input.manager->publish_with_summary_copies(std::move(publish));
  co_return result;
}

}  // namespace

std::string report_summary_json(bool has_saved_actions, std::string_view summary) {
  core::Json value = core::Json::object();
  value["has_saved_actions"] = has_saved_actions;
  value["summary"] = std::string(summary);
  return core::to_lenient_json(value);
}

core::Task<ReportResult> generate_structured_report(ReportGenerationInput input) {
  // The input is a by-value parameter and lives in this coroutine's frame, which is what lets each
  // stage below borrow it by reference across suspensions.
  auto& runtime = core::Runtime::global();
  auto prepared = co_await runtime.run_blocking([&input] { return prepare_report(input); });
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  auto reply = co_await ask_for_report(input, prepared->prompt);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto report = templates::parse_report_answer(*reply);
  // Parsing and validation come before any lock is taken, so an unusable reply is refused without
  // holding up edits of the summary.
  if (!report) co_return refuse(report.error().message);
  if (auto valid = templates::validate_report(*report); !valid) co_return refuse(valid.error().message);
  co_return co_await finish_report(input, *prepared, *report);
}

}  // namespace quorvil::template_commands
