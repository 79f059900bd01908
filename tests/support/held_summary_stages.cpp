/*
 * Fills a finish's six model hooks with small coroutines, so a finish can run with no model behind
 * it. Five of them complete without suspending, and run_summary_job waits on the shared flag,
 * which keeps the finish in its summary stage until the test sets it.
 */
#include "support/held_summary_stages.h"

#include <chrono>

#include "core/runtime.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;
using recording::ModelStageInput;

core::Task<core::Status> models_ready(ModelStageInput) { co_return core::ok(); }
// Passes the transcript on uncorrected; input.transcript is dereferenced unchecked, so it must be
// set.
core::Task<core::Result<std::vector<storage::TranscriptLine>>> keep_lines(ModelStageInput input) {
  co_return *input.transcript;
}
core::Task<void> no_review(ModelStageInput) { co_return; }
// Flag and text are taken by value, so the coroutine's frame owns them across its sleeps. A flag
// already set answers without any sleep.
core::Task<core::Result<recording::SummaryAnswer>> held_summary(std::shared_ptr<std::atomic<bool>> release,
                                                                std::string summary, ModelStageInput, int) {
  while (!release->load()) co_await core::sleep_for(20ms);
  recording::SummaryAnswer answer;
  answer.summary_markdown = std::move(summary);
  co_return answer;
}
core::Task<core::Result<std::string>> documents(ModelStageInput, std::vector<todos::IpcTodoItem>, std::string) {
  co_return std::string("documents");
}
core::Task<core::Status> nothing_learned(ModelStageInput) { co_return core::ok(); }

}  // namespace

std::shared_ptr<recording::FinishStagesState> held_summary_stages(std::shared_ptr<std::atomic<bool>> release,
                                                                  std::string summary) {
  auto stages = std::make_shared<recording::FinishStagesState>();
  stages->stages.model.prepare_model_jobs = models_ready;
  stages->stages.model.correct_transcript = keep_lines;
  stages->stages.model.review_screenshots = no_review;
  // The closure keeps its text and copies it into each call, so a second attempt answers the same
  // summary.
  stages->stages.model.run_summary_job = [release, summary = std::move(summary)](ModelStageInput input, int attempt) {
    return held_summary(release, summary, std::move(input), attempt);
  };
  stages->stages.model.create_artifacts = documents;
  stages->stages.model.learn_vocabulary = nothing_learned;
  return stages;
}

}  // namespace quorvil::testing
