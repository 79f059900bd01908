// The whole-monitor fixture capture's measurements: one 1920 × 1080 frame measured against the
// scene, the scene's owner established for a fixture executable of 1 MiB, one whitelisted shot
// of a 1920 × 1080 monitor the fixture program covers (on a private X server), and one whole
// capture attempt on that monitor (four whitelist runs, the display's frame, the checks around
// them and the decision). Targets: under 15 ms, under 10 ms, under 10 ms and under 250 ms of
// processor time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "bench_size.h"
#include "core/process.h"
#include "platform/screen/linux/x11_screen_images.h"
#include "platform/screen/linux/x11_whitelist_shot.h"
#include "sealed_case/foreign_fixture.h"
#include "selfcheck/whole_monitor/fixture_capture_attempt.h"
#include "selfcheck/whole_monitor/fixture_files.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/whole_monitor/scene_proof.h"
#include "support/fixture_scene.h"
#include "support/screen_desktop.h"
#include "visual/captured_frame.h"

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

// The fixture program covering a private X server's one monitor, with its manifest published.
struct CoveredMonitor {
  std::unique_ptr<testing::ScreenDesktop> desktop;
  std::unique_ptr<testing::FixtureScene> scene;
  std::optional<core::ChildProcess> fixture;
  std::string manifest;
};

core::Result<CoveredMonitor> cover_monitor(int width, int height) {
  auto desktop = testing::ScreenDesktop::start(testing::XScreen{width, height});
  if (!desktop) return core::fail(desktop.error().message);
  CoveredMonitor covered{std::move(*desktop), std::make_unique<testing::FixtureScene>(QUORVIL_WHOLE_MONITOR_FIXTURE),
                         std::nullopt, {}};
  auto fixture = core::ChildProcess::spawn(
      {.argv = {covered.scene->executable().native(), "--state", covered.scene->root().native()},
       .env = {{"DISPLAY", covered.desktop->display()}},
       .null_stdio = true});
  if (!fixture) return core::fail(fixture.error().message);
  covered.fixture = std::move(*fixture);
  const auto manifest_path = covered.scene->root() / std::string(sealed_case::kForeignFixtureFile);
  while (!fs::exists(manifest_path) && !covered.fixture->try_wait()) ::usleep(10000);
  if (!fs::exists(manifest_path)) return core::fail("the fixture published no manifest");
  std::ifstream in(manifest_path);
  covered.manifest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return covered;
}

void BM_WhitelistedShot(benchmark::State& state) {
  namespace x11 = platform::x11_screen;
  const int width = bench::sized(1920, 320);
  const int height = bench::sized(1080, 180);
  auto covered = cover_monitor(width, height);
  if (!covered) return state.SkipWithError(covered.error().message.c_str());
  const auto manifest = nlohmann::json::parse(covered->manifest);
  const std::vector<xcb_window_t> windows = {manifest["windowId"].get<xcb_window_t>(),
                                             manifest["foregroundWindowId"].get<xcb_window_t>()};
  auto connection = x11::Connection::open(covered->desktop->display());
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

// One attempt as the capture path makes it, the pointer parked in the corner as the check's
// runner parks it; each attempt must hand out the display's frame.
void BM_FixtureCaptureAttempt(benchmark::State& state) {
  namespace x11 = platform::x11_screen;
  const int width = bench::sized(1920, 320);
  const int height = bench::sized(1080, 180);
  auto covered = cover_monitor(width, height);
  if (!covered) return state.SkipWithError(covered.error().message.c_str());
  if (!covered->desktop->x().move_pointer(width - 16, 0)) return state.SkipWithError("the pointer did not move");
  // The harness vouches for what the fixture published.
  std::ofstream(covered->scene->parent() / std::string(selfcheck::kSceneProofFile))
      << covered->scene->proof(covered->manifest);
  const auto id = nlohmann::json::parse(covered->manifest)["displayId"].get<std::uint32_t>();
  const core::CaptureMonitor monitor{.id = fmt::format("macos-display:{}:0:0:{}:{}", id, width, height),
                                     .label = "screen",
                                     .width = static_cast<std::uint32_t>(width),
                                     .height = static_cast<std::uint32_t>(height)};
  auto foreign = sealed_case::read_foreign_fixture(covered->scene->root(), monitor);
  if (!foreign) return state.SkipWithError(foreign.error().message.c_str());
  auto connection = x11::Connection::open(covered->desktop->display());
  if (!connection) return state.SkipWithError("no display");
  x11::SharedSegment segment;
  const platform::ScreenDisplay display{.id = 1, .width = static_cast<std::uint64_t>(width),
                                        .height = static_cast<std::uint64_t>(height)};
  std::chrono::steady_clock::time_point deadline;
  const selfcheck::FixtureCaptureDesktop desktop{
      .whitelist = selfcheck::x11_whitelist_desktop({}, covered->desktop->display()),
      .gate = [] { return core::ok(); },
      .seal = [] { return core::ok(); },
      .monitors = [&] { return core::Result<std::vector<core::CaptureMonitor>>(std::vector{monitor}); },
      .ordinary_frame = [&]() -> core::Result<visual::CapturedScreenFrame> {
        auto image = x11::capture_display_image(**connection, segment, display, false, 0, deadline, {});
        if (!image) return core::fail(image.error().detail);
        return visual::CapturedScreenFrame{visual::wall_clock_ms(), std::move(image->bgra), image->width, image->height};
      },
      .own_pid = ::getpid()};
  selfcheck::StreamControlRegistry registry;
  std::uint64_t number = 0;
  for (auto _ : state) {
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const double start = process_seconds();
    auto answer = selfcheck::capture_fixture_frame_attempt(
        desktop, {covered->scene->root(), *foreign, monitor, ++number, deadline, {}}, registry);
    state.SetIterationTime(process_seconds() - start);
    if (!std::holds_alternative<visual::CapturedScreenFrame>(answer)) {
      const std::string why = std::holds_alternative<std::string>(answer) ? std::get<std::string>(answer) : "a retry";
      return state.SkipWithError(("the attempt did not hand out its frame: " + why).c_str());
    }
  }
}
BENCHMARK(BM_FixtureCaptureAttempt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::iterations(10));

}  // namespace
