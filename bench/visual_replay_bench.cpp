// The replay of an imported screen video against a decision service that answers at once.
// Target (Release): a 10-minute 1080p30 video replays in under 1.25 times the wall time of the
// same ffmpeg frame command alone (the frames are the replay's cost; decisions and sessions
// must add little). The video is generated once per run; the smoke run uses 4 seconds of it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench_size.h"
#include "core/process.h"
#include "core/runtime.h"
#include "scratch_dir.h"
#include "support/peer_process.h"
#include "visual/screen_context_client.h"
#include "visual_commands/replay_frames.h"
#include "visual_commands/visual_replay.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds what both benchmarks share: a generated video, a local peer process that answers the
// decision request from a script, and the time ffmpeg took alone. It is built on first use,
// outside the measured time, because both benchmarks report times they take themselves. The ffmpeg
// benchmark is registered first and leaves its time here; the replay benchmark then divides its
// own time by it. Run alone, the replay finds 0 and reports no ratio.
struct ReplayBench {
  ReplayBench() {
    const int seconds = bench::sized(600, 4);
    duration_ms = static_cast<std::uint64_t>(seconds) * 1000;
    video = scratch.path() / "screen.mp4";
    // A screen-like picture: a moving test pattern with text, 1080p at 30 frames a second.
    auto made = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=1920x1080:rate=30", "-t", std::to_string(seconds), "-c:v",
                                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()}},
                                  std::chrono::minutes(30));
    if (!made || !made->status.success()) std::abort();
    // Every decision request gets this one reply, so the answers do not depend on the frames sent.
    const nlohmann::json decision{{"visual_reference", 0.9}, {"change_request", 0}, {"selected_frame_ids", {0}}};
    // The explicit array call keeps the list of routes a JSON array even though it holds a single
    // route; bare braces leave that to the library's guess between array and object.
    const nlohmann::json script{{"routes", nlohmann::json::array({{{"method", "POST"},
                                                                   {"path", "/api/screen-context/decide"},
                                                                   {"json", decision}}})}};
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before the peer starts with its path.
    std::ofstream(scratch.path() / "decide.json") << script.dump();
    auto started = testing::PeerProcess::start("http_peer.py", {"--script", (scratch.path() / "decide.json").string()});
    if (!started) std::abort();
    peer.emplace(std::move(*started));
  }

  bench::ScratchDir scratch;
  fs::path video;
  std::uint64_t duration_ms = 0;
  // Optional because the peer can start only once the constructor's body has written its script.
  // Declared after the scratch folder, it is destroyed before it.
  std::optional<testing::PeerProcess> peer;
  // Stays 0 until the ffmpeg benchmark has run, which the replay benchmark reads as "no time to
  // compare with".
  double ffmpeg_seconds = 0;
};

ReplayBench& fixture() {
  // A function's static is built on the first call and kept until the program ends, so the second
  // benchmark replays the very video that ffmpeg alone decoded.
  static ReplayBench made;
  return made;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FfmpegFramesAlone(benchmark::State& state) {
  auto& bench = fixture();
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    core::SpawnOptions options;
    options.argv = visual_commands::replay_decoder_arguments(
        bench.video, visual_commands::replay_frame_count(bench.duration_ms));
    // The argument list comes without a program name, so it is put in front here.
    options.argv.insert(options.argv.begin(), "ffmpeg");
    // The frames go to the null device, so this time holds their decoding and writing but no work
    // on them.
    options.stdout_fd = null;
    options.null_stdio = true;
    auto child = core::ChildProcess::spawn(options);
    if (!child || !child->wait().success()) state.SkipWithError("ffmpeg failed");
    // Taken after the wait, so it spans the child's whole life from start to exit.
    bench.ffmpeg_seconds = seconds_since(start);
    state.SetIterationTime(bench.ffmpeg_seconds);
  }
  ::close(null);
}
BENCHMARK(BM_FfmpegFramesAlone)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_VisualReplay(benchmark::State& state) {
  auto& bench = fixture();
  int run = 0;
  for (auto _ : state) {
    visual_commands::VisualReplayInputs inputs;
    inputs.video = bench.video;
    inputs.ffmpeg = "ffmpeg";
    inputs.client = *visual::screen_context_decide_url(bench.peer->url(""), "bench-token");
    // Each run gets a folder of its own, "run-0", then "run-1", so no replay meets the references
    // or the state of an earlier one.
    inputs.visual_dir = bench.scratch.path() / ("run-" + std::to_string(run++)) / "data" / "visual-context";
    inputs.options.visual_detection_enabled = true;
    inputs.duration_ms = bench.duration_ms;
    const auto start = std::chrono::steady_clock::now();
    // The inputs are moved away, which is why each iteration builds them again; the clock starts
    // after that.
    auto replayed = core::Runtime::global().block_on(visual_commands::run_visual_replay(std::move(inputs)),
                                                     std::chrono::minutes(30));
    const double seconds = seconds_since(start);
    // There are two results to check: the outer one says whether the wait gave a result at all,
    // the inner one whether the replay succeeded. The message comes from whichever failed.
    if (!replayed || !*replayed) {
      state.SkipWithError(replayed ? replayed->error().message.c_str() : replayed.error().message.c_str());
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["frames"] = static_cast<double>((*replayed)->sampled_frames);
    state.counters["decisions"] = static_cast<double>((*replayed)->requests);
    // A replay of 50 s beside 40 s for ffmpeg alone gives 1.25.
    if (bench.ffmpeg_seconds > 0) state.counters["times_ffmpeg_alone"] = seconds / bench.ffmpeg_seconds;
  }
}
BENCHMARK(BM_VisualReplay)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
