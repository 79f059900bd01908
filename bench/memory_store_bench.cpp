// The vocabulary memory as every memory read meets it: load_memory of a 100-entry memory, and
// of a vocabulary.md of 16,384 bytes beside a state.json of 1 MiB; a learning merge of 64
// scored terms into 99 entries, timed up to the commit, with the commit timed beside it; and
// the panel's add with a meaning on a 100-entry memory end to end (account and memory locks,
// read, merge-write with its flushes, snapshot; the flushed replacements' share printed), with
// the merge-write's own work before the commit beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory/meeting_merge.h"
#include "memory/memory_entry_changes.h"
#include "memory/memory_merge_write.h"
#include "memory/memory_panel_commands.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;
using namespace quorvil::memory;

MemoryEntry learned(const std::string& term, const std::string& session, int aliases = 0) {
  MemoryProvenance provenance{
      MemoryOrigin{MemoryActor::Quorvil, MeetingLocation{session, MeetingSection::Transcript, std::nullopt}, 1,
                   std::string("Weekly sync")},
      std::nullopt, std::string("We talked about " + term + " at length."), std::nullopt, {}};
  for (int i = 0; i < aliases; ++i) provenance.aliases.push_back({term + " v" + std::to_string(i), "said " + term});
  return MemoryEntry{term, MemoryEntryKind::Term, MemorySource::Terminology, std::move(provenance)};
}

// A committed memory of `count` learned terms, its state.json filled with suppressed keys to
// about `state_bytes`.
void fill(const std::filesystem::path& folder, int count, std::size_t state_bytes = 0) {
  auto loaded = load_memory(folder);
  std::vector<MemoryEntry> entries;
  State state = loaded->state;
  for (int i = 0; i < count; ++i) {
    entries.push_back(learned("Term number " + std::to_string(i), "old"));
    state.observed[entries.back().term] = entries.back();
  }
  // The state is measured once per 256 keys (about 15 KB), not after every key.
  for (int i = 0; state_to_text(state).size() + 64 < state_bytes;) {
    for (int n = 0; n < 256; ++n, ++i) state.suppressed.insert("suppressed key " + std::string(40, 'k') + std::to_string(i));
  }
  (void)commit_memory_change(folder, *loaded, insert_entry_bullets(kVocabularyTemplate, entries), state);
}

void BM_LoadHundredEntries(benchmark::State& state) {
  testing::TempDir dir;
  fill(dir.path(), 100);
  for (auto _ : state) benchmark::DoNotOptimize(load_memory(dir.path()));
}
BENCHMARK(BM_LoadHundredEntries)->Unit(benchmark::kMillisecond);

void BM_LoadLargestFiles(benchmark::State& state) {
  testing::TempDir dir;
  fill(dir.path(), 100, 1'000'000);
  std::string text = testing::read_file(dir.path() / "vocabulary.md");
  text += std::string(16'384 - text.size(), '\n');
  testing::write_file(dir.path() / "vocabulary.md", text);
  (void)load_memory(dir.path());  // reconciled once; every later load writes nothing
  state.counters["state_bytes"] = static_cast<double>(std::filesystem::file_size(dir.path() / "state.json"));
  for (auto _ : state) benchmark::DoNotOptimize(load_memory(dir.path()));
}
BENCHMARK(BM_LoadLargestFiles)->Unit(benchmark::kMillisecond);

// The merge's work before the commit, then the commit of what it planned.
std::vector<MemoryEntry> sixty_four_scored() {
  std::vector<MemoryEntry> incoming;
  for (int i = 0; i < 64; ++i) incoming.push_back(learned("Incoming term " + std::to_string(i), "s1", i % 3));
  return incoming;
}

void BM_MergeSixtyFourIntoNinetyNine(benchmark::State& state) {
  testing::TempDir dir;
  fill(dir.path(), 99);
  const auto loaded = load_memory(dir.path());
  const auto incoming = sixty_four_scored();
  for (auto _ : state) benchmark::DoNotOptimize(plan_meeting_merge(*loaded, "session:s1:scored:x", incoming));
}
BENCHMARK(BM_MergeSixtyFourIntoNinetyNine)->Unit(benchmark::kMillisecond);

void BM_CommitOfTheMerge(benchmark::State& state) {
  const auto incoming = sixty_four_scored();
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempDir dir;
    fill(dir.path(), 99);
    auto loaded = load_memory(dir.path());
    auto plan = plan_meeting_merge(*loaded, "session:s1:scored:x", incoming);
    state.ResumeTiming();
    benchmark::DoNotOptimize(commit_memory_change(dir.path(), *loaded, plan->text, plan->state));
  }
}
BENCHMARK(BM_CommitOfTheMerge)->Unit(benchmark::kMillisecond);

// The disk, with the time spent in replacements (each a flushed write and a rename) summed.
class TimedFiles final : public MemoryFiles {
 public:
  std::chrono::steady_clock::duration replacing{};
  MemoryResult<std::optional<std::string>> read(const std::filesystem::path& path, std::uint64_t limit) override {
    return disk_memory_files().read(path, limit);
  }
  MemoryResult<void> replace(const std::filesystem::path& path, std::string_view bytes) override {
    const auto start = std::chrono::steady_clock::now();
    auto done = disk_memory_files().replace(path, bytes);
    replacing += std::chrono::steady_clock::now() - start;
    return done;
  }
};

UpsertRequest hundred_first(const LoadedMemory& loaded) {
  return UpsertRequest{vocabulary_revision(loaded.text), {}, "Kubernetes Engine", MemoryEntryKind::Term,
                       memory_panel_origin(), std::nullopt, "Managed Kubernetes on Google Cloud"};
}

void BM_AddEntryToAHundredEndToEnd(benchmark::State& state) {
  testing::TempDir dir;
  ::setenv("QUORVIL_DATA_DIR", dir.path().c_str(), 1);
  storage::set_active_account_scope(1);
  const auto folder = memory_dir(1);
  fill(folder, 100);
  const std::string text = testing::read_file(folder / "vocabulary.md");
  const std::string state_text = testing::read_file(folder / "state.json");
  TimedFiles files;
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    testing::write_file(folder / "vocabulary.md", text);
    testing::write_file(folder / "state.json", state_text);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto snapshot = run_memory_step(1, [&](const std::filesystem::path& at) -> MemoryResult<void> {
      auto loaded = load_memory(at, files);
      if (!loaded) return std::unexpected(loaded.error());
      return upsert_memory_entry(at, hundred_first(*loaded), files);
    });
    total += std::chrono::steady_clock::now() - start;
    if (!snapshot || snapshot->entries.size() != 101) state.SkipWithError("the add failed");
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["flush_share"] = total.count() ? static_cast<double>(files.replacing.count()) / total.count() : 0;
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_AddEntryToAHundredEndToEnd)->Unit(benchmark::kMillisecond);

// The merge-write's own work on a loaded 100-entry memory, before the commit.
void BM_UpsertPlanOnAHundred(benchmark::State& state) {
  testing::TempDir dir;
  fill(dir.path(), 100);
  const auto loaded = load_memory(dir.path());
  const auto request = hundred_first(*loaded);
  for (auto _ : state) benchmark::DoNotOptimize(plan_memory_upsert(*loaded, request));
}
BENCHMARK(BM_UpsertPlanOnAHundred)->Unit(benchmark::kMicrosecond);

}  // namespace
