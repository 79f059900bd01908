// The final screenshot review and the screenshot glossary of a two-hour meeting. Targets
// (Release): the contexts and sentence numbers of all 100 groups of 500 screenshots over
// 2,400 transcript lines under 200 ms; one 1080p screenshot prepared for the review (decoded,
// fitted to 1,600 pixels, PNG and data URL) about 70 ms of processor time, so that the 500 of
// a run stay under 40 s; the whole review of those 500 against a product server that answers
// at once under 40 s of processor time and, two groups at a time, under 30 s of wall time on
// two cores (run under `taskset -c 0,1`); the glossary's preparation over about 280 such
// screenshots (its 128 MiB walk) under 8 s of processor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "account/auth_state.h"
#include "bench_size.h"
#include "screen_pictures.h"
#include "core/net/http_client.h"
#include "core/png_codec.h"
#include "core/screenshot_images.h"
#include "core/sha256.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/profile_peer.h"
#include "support/temp_dir.h"
#include "visual/group_review.h"
#include "visual/review_groups.h"
#include "visual/review_results.h"
#include "visual/visual_references.h"
#include "visual_agent/screenshot_glossary.h"
#include "visual_commands/review_request.h"
#include "visual_commands/screenshot_review.h"

namespace {

using namespace quorvil;
using quorvil::bench::screen_png;
namespace fs = std::filesystem;

// The 64-bit type matters: the products below, such as 7,200,000 × 2,399, are about 17 billion and
// would overflow a 32-bit integer.
constexpr std::uint64_t kMeetingMs = 2 * 60 * 60 * 1000;

// Gives `count` final-looking lines spread evenly over the two hours, the first at 0 and the last
// one step before the end. A count of 0 gives an empty transcript, since the division is only
// reached inside the loop.
std::vector<storage::TranscriptLine> meeting_lines(int count) {
  std::vector<storage::TranscriptLine> lines;
  for (int i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = kMeetingMs * i / count;
    // Four sentences a line, ended by a full stop, an exclamation mark and a question mark, so
    // that 2,400 lines give 9,600 sentences to number.
    line.text = "We go through the budget slide number " + std::to_string(i) +
                ". The numbers rise in the third quarter! Who owns the follow-up? Ana does.";
    lines.push_back(std::move(line));
  }
  return lines;
}

// Names the file by the hash of its bytes, so two equal pictures would end up as one file; callers
// that count pictures must pass different ones. The folder must exist already. Returns the bare
// file name, as `image_file` holds it, not a path.
std::string write_screenshot(const fs::path& folder, const std::vector<std::uint8_t>& png) {
  const std::string bytes(png.begin(), png.end());
  const std::string name = core::sha256_hex(bytes) + ".png";
  // The stream is a temporary, closed at the end of this statement, so the file can be read as
  // soon as the function returns.
  std::ofstream(folder / name, std::ios::binary) << bytes;
  return name;
}

void BM_ReviewGroupContexts(benchmark::State& state) {
  const auto lines = meeting_lines(bench::sized(2400, 24));
  const int images = bench::sized(500, 10);
  std::vector<visual::VisualReference> candidates;
  for (int i = 0; i < images; ++i) {
    // Four references to the same picture, 5 seconds apart, give the removal of duplicates work to
    // do: 500 pictures make 2,000 candidates. Pictures are 14,400 ms apart, so picture 0's last
    // reference, at 15,000 ms, falls after picture 1's first.
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t at = kMeetingMs * i / images + k * 5000;
      // The name has the form of a real screenshot's, but no file is written for it: this
      // benchmark works on references and text alone.
      candidates.push_back({.placement_start_utf16 = std::nullopt, .transcript_id = "line-0",
                            .transcript_text = "the budget slide", .speech_timestamp_ms = at, .captured_at_ms = at,
                            .observed_until_ms = at, .image_file = core::sha256_hex(std::to_string(i)) + ".png"});
    }
  }
  // Duplicates go first, then the order is set, then the groups are cut, so that each group of
  // five holds neighbours in the sorted order. All of this is outside the timing.
  auto unique = visual::unique_review_images(candidates);
  visual::sort_review_images(unique);
  const auto groups = visual::chunk_review_groups(std::move(unique), 5);
  for (auto _ : state) {
    // Built within the timed loop, so its cost counts, but once a pass and shared by all groups.
    const visual::ReviewTranscript transcript(lines, 0);
    for (const auto& group : groups) {
      auto prepared = visual::prepare_review_group(group, transcript, "profile", "Review these screenshots.");
      benchmark::DoNotOptimize(prepared.key);
    }
  }
}
BENCHMARK(BM_ReviewGroupContexts)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

void BM_ReviewScreenshotPreview(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  // The picture is drawn, encoded and written once, before the timing starts.
  const fs::path path = dir.path() / write_screenshot(dir.path(), screen_png(1));
  for (auto _ : state) {
    auto png = visual_commands::review_preview_png(path);
    if (!png) state.SkipWithError("the screenshot was not prepared");
    benchmark::DoNotOptimize(core::png_data_url(*png));
  }
}
BENCHMARK(BM_ReviewScreenshotPreview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(bench::iterations(20));

// The review's relay answering every group at once, through the image_review profile.
void script_instant_review(const quorvil::testing::PeerProcess& peer) {
  const std::string relay = "/api/model-job-relay/" + std::string(64, 'a') + "/image_review/v1/responses";
  // The message's text is itself JSON, with an empty list of reviews. The answer thus names no
  // screenshot, yet the count after the run expects a stored review for each one.
  const core::Json answer = {{"status", "completed"},
                             {"output", {{{"type", "message"}, {"role", "assistant"},
                                          {"content", {{{"type", "output_text"}, {"text", R"({"reviews":[]})"}}}}}}}};
  core::Json profile = quorvil::testing::relay_profile_json("vision-1");
  // Must agree with the relay path's ending and with the shape of the answer above.
  profile["protocol"] = "responses";
  quorvil::testing::script_peer(
      peer, {{"/api/model-job-profiles", {{{"json", quorvil::testing::profile_document_json({{"image_review", profile}})}}}},
             {relay, core::Json::array({{{"json", answer}}})}});
}

void BM_WholeReviewRun(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
  // The same user as in the folder's path below. The data home is set before this, because the
  // sessions root is resolved from the environment.
  storage::set_active_account_scope(1);
  const fs::path folder =
      storage::resolve_sessions_root().path() / storage::account_scope_for_user(1) / "m1" / "data" / "visual-context";
  fs::create_directories(folder);
  const int images = bench::sized(500, 4);
  std::vector<visual::VisualReference> references;
  // Each picture gets its own seed and therefore its own file name; a repeated one would make the
  // final count fall short.
  for (int i = 0; i < images; ++i) {
    const std::uint64_t at = kMeetingMs * i / images;
    references.push_back({.placement_start_utf16 = std::nullopt, .transcript_id = "line-0",
                          .transcript_text = "the budget slide", .speech_timestamp_ms = at, .captured_at_ms = at,
                          .observed_until_ms = at,
                          .image_file = write_screenshot(folder, screen_png(static_cast<std::uint32_t>(i)))});
  }
  std::ofstream(folder / "references.json") << *visual::serialize_visual_reference(references);
  const auto lines = std::make_shared<const std::vector<storage::TranscriptLine>>(meeting_lines(bench::sized(2400, 24)));

  // The peer starts before the keys are installed, because its address goes into them.
  auto peer = quorvil::testing::start_profile_peer();
  script_instant_review(peer);
  auto keys = settings::default_app_config();
  keys.asr.elevenlabs.server_base_url = peer.url("");
  settings::install_self_check_api_keys(keys);
  quorvil::testing::CommandHarness harness;
  auto auth = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()), *core::net::HttpClient::build());
  (void)auth->token_store->save("tok-1");
  harness.states().manage(auth);

  for (auto _ : state) {
    state.PauseTiming();
    // Each pass must start without the results of the one before. On the first pass there is no
    // such file, which `fs::remove` accepts.
    fs::remove(folder / "review.json");
    quorvil::testing::reset_peer(peer);
    // The reset comes first and the answers are scripted anew after it, both while the clock is
    // paused.
    script_instant_review(peer);
    state.ResumeTiming();
    auto run = core::Runtime::global().block_on(
        visual_commands::run_image_review(harness.app(), "m1", lines), std::chrono::minutes(5));
    // Two results are checked: whether the task ended within the five minutes, and what the review
    // itself returned.
    if (!run || !*run) {
      state.SkipWithError("the review did not run");
      break;
    }
  }
  // A run can report success and still leave pictures out, so the stored reviews are counted,
  // outside the timing.
  if (visual::load_reviews(folder).size() != static_cast<std::size_t>(images)) state.SkipWithError("not every screenshot was reviewed");
  // Both settings outlive this function, so they are cleared for the benchmarks that run after it
  // in the same process.
  settings::install_self_check_api_keys(std::nullopt);
  storage::set_active_account_scope(std::nullopt);
}
// Process time counts the work of all threads, not just of the one that waits in `block_on`; real
// time shows what running groups side by side gains.
BENCHMARK(BM_WholeReviewRun)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(bench::iterations(1));

void BM_GlossaryPreparation(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  std::vector<visual::VisualReference> candidates;
  const int count = bench::sized(280, 3);
  // One reference for each picture here, about 25.7 seconds apart with 280 of them.
  for (int i = 0; i < count; ++i) {
    const std::string name = write_screenshot(dir.path(), screen_png(static_cast<std::uint32_t>(i)));
    const std::uint64_t at = kMeetingMs * i / count;
    candidates.push_back({.placement_start_utf16 = std::nullopt, .transcript_id = "line-0", .transcript_text = "",
                          .speech_timestamp_ms = at, .captured_at_ms = at, .observed_until_ms = at, .image_file = name});
  }
  for (auto _ : state) {
    auto images = visual_agent::prepare_glossary_images(dir.path(), candidates);
    // An empty result counts as a failure too, or a pass that prepared nothing would look fast.
    if (!images || images->empty()) state.SkipWithError("no screenshot was prepared");
    benchmark::DoNotOptimize(images);
  }
}
BENCHMARK(BM_GlossaryPreparation)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(bench::iterations(2));

}  // namespace
