// The pieces of a chat turn around the agent: the enriched prompt of a meeting of 20,000 spoken
// lines, a 50 KB summary, 300 to-dos and 20 context files, from the meeting's artifacts to the
// whole text as a turn makes it, with one reading of the speaker state (target: under 40 ms
// median, Release), and the scan of a meeting's output folder of 2,000 files for the ones the
// agent wrote during the turn (target: under 10 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_size.h"
#include "scratch_dir.h"
#include "chat/turn_files.h"
#include "chat_commands/enriched_prompt.h"
#include "chat_commands/prompt_sections.h"
#include "planning_meeting.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "todos/todo_groups.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

constexpr const char* kPromptMeeting = "2026-03-09_100000_Planning";
const int kPromptLines = bench::sized(20'000, 20);
const int kPromptTodos = bench::sized(300, 3);
const std::size_t kPromptSummaryBytes = bench::sized<std::size_t>(50'000, 500);
constexpr int kPromptFiles = 20;
const int kOutputFiles = bench::sized(2'000, 5);

class PromptScratch : public bench::ScratchDir {
 public:
  PromptScratch() {
    use_own_sessions_dir();
    ::setenv("OPENCODE_PROMPTS_DIR", QUORVIL_PROMPTS_DIR, 1);
    storage::set_active_account_scope(1);
  }
};

std::vector<std::string> make_planning_meeting(const PromptScratch& scratch) {
  return bench::make_planning_meeting(scratch.path() / "sessions", scratch.path() / "docs", kPromptMeeting,
                                      {kPromptLines, kPromptTodos, kPromptSummaryBytes, kPromptFiles});
}

void BM_EnrichedPromptOfALargeMeeting(benchmark::State& state) {
  PromptScratch scratch;
  const auto files = make_planning_meeting(scratch);
  const chat_commands::TodoListView view{todos::render_todo_list_view, todos::todo_group_signatures};
  std::size_t size = 0;
  for (auto _ : state) {
    // As a chat turn does it: the artifact context and the prompt read one speaker state.
    chat_commands::TurnSpeakerState speakers(storage::resolve_sessions_root(), kPromptMeeting);
    auto context = chat_commands::build_artifact_context(kPromptMeeting, files, view, &speakers);
    auto message = chat_commands::build_basic_message("What did we decide about the budget?", {});
    auto prompt =
        chat_commands::build_enriched_prompt({message, context.text, files, kPromptMeeting, "en", "", &speakers});
    if (!prompt) {
      state.SkipWithError(prompt.error().message.c_str());
      break;
    }
    size = prompt->size();
    benchmark::DoNotOptimize(prompt);
  }
  state.counters["prompt_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EnrichedPromptOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

void BM_OutputFolderScanOf2000Files(benchmark::State& state) {
  PromptScratch scratch;
  const fs::path output = scratch.path() / "output";
  const auto before = std::chrono::system_clock::now() - std::chrono::hours(1);
  for (int i = 0; i < kOutputFiles; ++i) bench::write_text(output / ("draft-" + std::to_string(i) + ".md"), "draft");
  const std::set<std::string, std::less<>> named = {"draft-7.md"};
  std::size_t found = 0;
  for (auto _ : state) {
    auto written = chat::output_files_written_since(output, named, before);
    found = written.size();
    benchmark::DoNotOptimize(written);
  }
  state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_OutputFolderScanOf2000Files)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(200));

}  // namespace
