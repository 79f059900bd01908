/*
 * Correction runs in three steps: a blocking read and conversion of the attached files, a model
 * job that writes correction notes, and a blocking flow that applies them and returns the lines.
 * The converted files feed both the job and the flow. A failed model configuration, note
 * generation or flow fails the stage; an unreadable meeting record or a failed cache write does
 * not.
 */
#include "recording/correction_stage.h"

#include "core/log.h"
#include "meeting_vocabulary/context_correction.h"
#include "meeting_vocabulary/correction_job.h"
#include "model_jobs/model_job_start.h"
#include "storage/session_record.h"
#include "todos/meeting_markdown.h"
#include "visual_agent/screenshot_glossary.h"
#include "vocabulary/document_conversion.h"
#include "workstream/parsed_context_store.h"
#include "workstream/unified_run.h"

namespace quorvil::recording {

namespace {
constexpr std::string_view kCorrectionTarget = "quorvil::recording";
}  // namespace

core::Task<core::Result<std::vector<storage::TranscriptLine>>> correct_meeting_transcript(ModelStageInput input) {
  auto& runtime = core::Runtime::global();
  // A batch attempt brings its own storage root, and every later read and write here uses the root
  // chosen on this line.
  const auto root = input.origin ? storage::batch_attempt_storage_root(*input.origin) : storage::resolve_sessions_root();
  auto read_files = [&root, &input] {
    auto record = storage::load_session_metadata(root, input.session_id);
    // Without a readable record the list is empty and the correction goes on without attached
    // files.
    std::vector<std::string> paths = record ? record->context_files : std::vector<std::string>{};
    auto converted = vocabulary::convert_context_files(paths);
    // The summary's prompt tells the model which of these documents could not be read.
    if (auto cached = workstream::cache_parsed_context(root, input.session_id, converted); !cached) {
      core::log::warn(kCorrectionTarget, "failed to cache parsed context", {{"error", cached.error().message}});
    }
    return std::pair{paths, std::move(converted)};
  };
  auto files = co_await runtime.run_blocking(std::move(read_files));
  // Judged by the attached paths, not by what their conversion gave.
  const bool has_context_files = !files.first.empty();
  auto parsed = std::move(files.second);

  auto config = QV_CO_TRY(workstream::resolve_meeting_model_config(input.app));
  auto jobs = co_await model_jobs::prepare_meeting_model_jobs(std::move(config), input.session_id);

  meeting_vocabulary::CorrectionJobInput job;
  job.session_id = input.session_id;
  job.transcript_text = todos::render_transcript_markdown(*input.transcript, {});
  job.has_context_files = has_context_files;
  // Copied, not moved, because the context-correction request below still needs the pages.
  job.parsed_files = parsed;
  meeting_vocabulary::CorrectionJobSeams seams{
      .root = root,
      .exchange = meeting_vocabulary::agent_correction_exchange(std::move(jobs.transcript_correction.service), {}),
      .glossary = visual_agent::screenshot_glossary_of(std::move(jobs.screenshot_terminology.service)),
      .glossary_limit = meeting_vocabulary::kScreenshotGlossaryLimit,
      .wait = {}};
  auto generated = co_await meeting_vocabulary::generate_correction_notes(std::move(job), std::move(seams));
  // A failed job returns here, before the flow has run.
  auto notes = QV_CO_TRY(std::move(generated));

  meeting_vocabulary::ContextCorrectionRequest request{input.session_id, input.origin, std::move(notes),
                                                       std::move(parsed)};
  auto flow = [&root, &input, request = std::move(request)] {
    return meeting_vocabulary::run_context_correction(root, input.app, request);
  };
  co_return co_await runtime.run_blocking(std::move(flow));
}

}  // namespace quorvil::recording
