// The whole-monitor fixture capture's measurements: one 1920 × 1080 frame measured against the
// scene, the scene's owner established for a fixture executable of 1 MiB, and one whitelisted
// shot of a 1920 × 1080 monitor the fixture program covers (on a private X server). Targets:
// under 15 ms, under 10 ms and under 10 ms of processor time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "bench_size.h"
#include "core/process.h"
#include "platform/screen/linux/x11_whitelist_shot.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/whole_monitor/scene_proof.h"
#include "support/fixture_scene.h"
#include "support/screen_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

void BM_SceneFrameStatistics(benchmark::State& state) {
  const auto width = bench::sized<std::uint64_t>(1920, 64);
  const auto height = bench::sized<std::uint64_t>(1080, 36);
  std::vector<std::uint8_t> frame;
  frame.reserve(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint8_t v = selfcheck::scene_white_at(x, y, width, height) ? 255 : 0;
      frame.insert(frame.end(), {v, v, v, 255});
    }
  }
  const selfcheck::CursorPixels cursor{static_cast<std::int32_t>(width) - 16, 0, 16, 16};
  for (auto _ : state) {
    benchmark::DoNotOptimize(selfcheck::compute_scene_frame_statistics({frame, width, height}, width, height, cursor));
  }
}
BENCHMARK(BM_SceneFrameStatistics)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

void BM_EstablishSceneOwner(benchmark::State& state) {
  // sleep with padding after its end: the program runs as it is, the file is 1 MiB.
  testing::TempDir dir;
  const auto program = dir.path() / "padded";
  fs::copy_file("/bin/sleep", program);
  fs::resize_file(program, bench::sized<std::uintmax_t>(1u << 20, fs::file_size(program)));
  testing::FixtureScene scene(program);
  auto fixture = core::ChildProcess::spawn({.argv = {scene.executable().native(), "600"}, .null_stdio = true});
  if (!fixture) return state.SkipWithError(fixture.error().message.c_str());
  for (std::error_code error; fs::read_symlink(fs::path("/proc") / std::to_string(fixture->pid()) / "exe", error) !=
                              scene.executable();) {
  }
  scene.publish(testing::FixtureScene::manifest(static_cast<std::uint32_t>(fixture->pid())));
  for (auto _ : state) {
    auto owner = selfcheck::establish_scene_owner(scene.root(), fixture->pid());
    if (!owner) return state.SkipWithError(owner.error().message.c_str());
  }
}
BENCHMARK(BM_EstablishSceneOwner)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(30));

double process_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_WhitelistedShot(benchmark::State& state) {
  namespace x11 = platform::x11_screen;
  const int width = bench::sized(1920, 320);
  const int height = bench::sized(1080, 180);
  auto desktop = testing::ScreenDesktop::start(testing::XScreen{width, height});
  if (!desktop) return state.SkipWithError(desktop.error().message.c_str());
  testing::FixtureScene scene(QUORVIL_WHOLE_MONITOR_FIXTURE);
  auto fixture = core::ChildProcess::spawn({.argv = {scene.executable().native(), "--state", scene.root().native()},
                                            .env = {{"DISPLAY", (*desktop)->display()}},
                                            .null_stdio = true});
  if (!fixture) return state.SkipWithError(fixture.error().message.c_str());
  const auto manifest_path = scene.root() / "whole-monitor-fixture.json";
  while (!fs::exists(manifest_path) && !fixture->try_wait()) ::usleep(10000);
  if (!fs::exists(manifest_path)) return state.SkipWithError("the fixture published no manifest");
  const auto manifest = nlohmann::json::parse(std::ifstream(manifest_path));
  const std::vector<xcb_window_t> windows = {manifest["windowId"].get<xcb_window_t>(),
                                             manifest["foregroundWindowId"].get<xcb_window_t>()};
  auto connection = x11::Connection::open((*desktop)->display());
  if (!connection) return state.SkipWithError("no display");
  x11::SharedSegment segment;
  const platform::ScreenDisplay display{.id = 1, .width = static_cast<std::uint64_t>(width),
                                        .height = static_cast<std::uint64_t>(height)};
  for (auto _ : state) {
    const double start = process_seconds();
    auto shot = x11::compose_whitelisted_shot(**connection, segment, display, windows,
                                              std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (!shot) return state.SkipWithError(shot.error().detail.c_str());
    state.SetIterationTime(process_seconds() - start);
  }
}
BENCHMARK(BM_WhitelistedShot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::iterations(30));

}  // namespace
