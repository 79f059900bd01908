// The vocabulary memory as a meeting's views and requests meet it: correction notes applied to
// and counted over a 20,000-line transcript (1.6 MB) with 200 notes (aim: under 100 ms each),
// get_memory_settings of a 100-entry memory and the prompt selection over 100 entries (aim:
// under 5 ms each).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_size.h"

#include "memory/account_memory.h"
#include "memory/memory_snapshot_json.h"
#include "memory/prompt_vocabulary.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "support/temp_dir.h"
#include "vocabulary/correction_text.h"

namespace {

using namespace quorvil;

// About 20,000 lines; a few lines for the smoke run.
std::string transcript_text() {
  const std::size_t size = bench::sized<std::size_t>(1'600'000, 2'000);
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "Speaker " + std::to_string(i % 7) + ": we talked to jon smith about the kubernetes rollout and acme " +
            std::to_string(i) + "\n";
  }
  return text;
}

std::vector<vocabulary::CorrectionNote> notes() {
  std::vector<vocabulary::CorrectionNote> out;
  out.push_back({"jon", "John", "r", std::nullopt, std::nullopt});
  out.push_back({"kubernetes", "Kubernetes", "r", std::nullopt, std::nullopt});
  out.push_back({"Smith", "Jon Smith", "r", std::nullopt, std::nullopt});
  for (int i = 0; out.size() < 200; ++i) out.push_back({"term" + std::to_string(i), "Term" + std::to_string(i), "r", std::nullopt, std::nullopt});
  return out;
}

void BM_ApplyNotesToTranscript(benchmark::State& state) {
  const auto text = transcript_text();
  const auto all = notes();
  for (auto _ : state) benchmark::DoNotOptimize(vocabulary::apply_correction_notes_to_text(text, all));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ApplyNotesToTranscript)->Unit(benchmark::kMillisecond);

void BM_CountNotesInTranscript(benchmark::State& state) {
  const auto text = transcript_text();
  const auto all = notes();
  for (auto _ : state) benchmark::DoNotOptimize(vocabulary::count_correction_note_changes(text, all));
}
BENCHMARK(BM_CountNotesInTranscript)->Unit(benchmark::kMillisecond);

// A memory of 100 terms for account 1 under a scratch data folder.
struct HundredEntries {
  HundredEntries() {
    setenv("QUORVIL_DATA_DIR", dir.path().c_str(), 1);
    storage::set_active_account_scope(1);
    std::string text = "## Names\n- Ada Lovelace\n\n## Terms\n";
    for (int i = 0; i < 99; ++i) text += "- Rollout term " + std::to_string(i) + "\n";
    std::filesystem::create_directories(memory::memory_dir(1));
    testing::write_file(memory::memory_dir(1) / "vocabulary.md", text);
  }
  testing::TempDir dir;
};

void BM_MemorySettingsOfHundredEntries(benchmark::State& state) {
  HundredEntries memory_folder;
  for (auto _ : state) benchmark::DoNotOptimize(memory::get_memory_settings());
}
BENCHMARK(BM_MemorySettingsOfHundredEntries)->Unit(benchmark::kMillisecond);

void BM_PromptSelectionOfHundredEntries(benchmark::State& state) {
  HundredEntries memory_folder;
  auto context = memory::new_memory_job_context();
  const auto selected = memory::select_memory_vocabulary_for_prompt(*context);
  if (!selected || selected->terms.size() != 100) state.SkipWithError("the memory's 100 entries are not selected");
  for (auto _ : state) benchmark::DoNotOptimize(memory::select_memory_vocabulary_for_prompt(*context));
}
BENCHMARK(BM_PromptSelectionOfHundredEntries)->Unit(benchmark::kMillisecond);

}  // namespace
