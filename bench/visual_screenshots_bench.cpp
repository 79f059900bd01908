// A long meeting's screenshots as the front end asks for them. Targets (Release): the list of
// 2,000 references with a review applied to each and the sentences of a replayed import filled
// in from 20,000 batch words (half the references need one) under 50 ms; one 4 MiB
// screenshot read as a data URL under 15 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_size.h"
#include "core/json.h"
#include "core/sha256.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/temp_dir.h"
#include "visual/visual_references.h"
#include "visual_commands/visual_context_commands.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// Two benchmarks read a meeting's visual-context folder through the commands that take only the
// meeting's id. The meeting's constructor points the data folder at a temporary one and makes
// account 1 active, so that the commands resolve the id to the files written here. All files are
// written before the loops, which therefore time reading alone. Each benchmark clears the active
// account at its end.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The signed-in account's meeting "m1": its visual-context folder.
struct Meeting {
  // The data folder variable points inside this folder, so it must live as long as commands are
  // called for the meeting.
  quorvil::testing::TempDir dir;
  fs::path folder;
  Meeting() {
    ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    storage::set_active_account_scope(1);
    // Resolved only after the variable and the account are set, because the path must be the one
    // the commands work out for "m1".
    folder = storage::resolve_sessions_root().path() / storage::account_scope_for_user(1) / "m1" / "data" / "visual-context";
    fs::create_directories(folder);
  }
};

void BM_ReviewedReplayedReferences(benchmark::State& state) {
  Meeting meeting;
  const int count = bench::sized(2000, 20);
  const int word_count = bench::sized(20000, 200);
  std::vector<visual::VisualReference> references;
  core::Json reviews = core::Json::array();
  for (int i = 0; i < count; ++i) {
    // Hashing the number gives each reference a distinct name of 64 hex digits. No picture is
    // written under these names.
    const auto name = core::sha256_hex(std::to_string(i)) + ".png";
    // One reference every 600 ms and one word every 60 ms cover the same stretch: 2,000 references
    // and 20,000 words both fill 20 minutes, and the smoke run's 20 and 200 both fill 12 seconds.
    const std::uint64_t at = static_cast<std::uint64_t>(i) * 600;
    references.push_back({.placement_start_utf16 = std::nullopt,
                          .transcript_id = "line-" + std::to_string(i),
                          .transcript_text = i % 2 == 0 ? "" : "what was said there",
                          .speech_timestamp_ms = at,
                          .captured_at_ms = at,
                          .observed_until_ms = at,
                          .image_file = name});
    // The review repeats the reference's image file and transcript id, so that each review has
    // exactly one reference to apply to.
    reviews.push_back({{"imageFile", name}, {"key", "k"}, {"relevance", "relevant"},
                       {"transcriptId", "line-" + std::to_string(i)}, {"reason", "on screen"}});
  }
  write(meeting.folder / "references.json", *visual::serialize_visual_reference(references));
  write(meeting.folder / "review.json", reviews.dump());
  write(meeting.folder / "replay-run.json", R"({"timelineOriginMs":0})");
  core::Json words = core::Json::array();
  for (int i = 0; i < word_count; ++i) {
    // Every twelfth word closes a sentence with a full stop, so a sentence lasts 0.72 s. The ends
    // are in seconds, the references' times in milliseconds. The leading space keeps words apart
    // when they are joined.
    words.push_back({{"text", i % 12 == 11 ? " end." : " word"}, {"end", i * 0.06}});
  }
  // The words belong one level up, in the meeting's data folder, not among the screenshots.
  write(meeting.folder.parent_path() / "batch_words.json", core::Json{{"words", words}}.dump());
  for (auto _ : state) {
    auto listed = visual_commands::get_visual_references("m1");
    if (!listed || listed->size() != static_cast<std::size_t>(count)) state.SkipWithError("the list was not read");
    benchmark::DoNotOptimize(listed);
  }
  // The active account is shared by the whole process, so it is cleared for whatever runs next.
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_ReviewedReplayedReferences)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

void BM_ReadFourMebibyteScreenshot(benchmark::State& state) {
  Meeting meeting;
  const std::string bytes(4'194'304, '\x7f');
  // Here the name is the hash of the file's own bytes, unlike the names in the list above, which
  // are hashes of numbers.
  const auto name = core::sha256_hex(bytes) + ".png";
  write(meeting.folder / name, bytes);
  for (auto _ : state) {
    auto url = visual_commands::read_visual_image("m1", name);
    if (!url) state.SkipWithError("the screenshot was not read");
    benchmark::DoNotOptimize(url);
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_ReadFourMebibyteScreenshot)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(100));

}  // namespace
