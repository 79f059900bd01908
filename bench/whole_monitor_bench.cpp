// The whole-monitor case's steps on the road of ordinary work: the saved raster check of one
// full-display screenshot (1920 × 1080, a ledger of 128 digests) and one admission of the
// sealed-case guard. Targets: under 40 ms and under 20 µs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench_size.h"
#include "core/png_codec.h"
#include "core/sha256.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/sealed_case_guard.h"
#include "selfcheck/whole_monitor/saved_raster.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

void BM_VerifySavedRaster(benchmark::State& state) {
  const auto width = bench::sized<std::uint32_t>(1920, 16);
  const auto height = bench::sized<std::uint32_t>(1080, 9);
  core::RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height * 3);
  std::string bgra;
  bgra.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    // A screen-like picture: flat areas with edges every few pixels.
    const auto r = static_cast<std::uint8_t>((i % width) / 7 * 3), g = static_cast<std::uint8_t>((i / width) / 5),
               b = static_cast<std::uint8_t>(i % 13 == 0 ? 255 : 40);
    image.pixels[i * 3] = r;
    image.pixels[i * 3 + 1] = g;
    image.pixels[i * 3 + 2] = b;
    bgra += {char(b), char(g), char(r), char(255)};
  }
  const auto png = core::encode_png_rgb(image).value();
  std::set<std::string> ledger = {core::sha256_hex(bgra)};
  for (int i = 0; ledger.size() < 128; ++i) ledger.insert(core::sha256_hex(std::to_string(i)));
  for (auto _ : state) benchmark::DoNotOptimize(selfcheck::verify_saved_raster(png, width, height, ledger));
}
BENCHMARK(BM_VerifySavedRaster)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(30));

void BM_GuardAdmission(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  std::ofstream(root / std::string(sealed_case::kStandaloneUiMarker)) << sealed_case::kStandaloneUiMarkerContent;
  testing::ScopedEnv env("QUORVIL_SESSIONS_DIR", (root / "sessions").string());
  storage::set_active_account_scope(41);
  sealed_case::UiCheckCase record;
  record.which = 6;
  sealed_case::init_capture_check_state(record);
  auto initial = sealed_case::new_whole_monitor_case(root, 41, false, false);
  initial.mounted_ready = true;
  initial.case_step = 1;
  sealed_case::install_whole_monitor_case(std::move(initial));
  for (auto _ : state) {
    auto ticket = sealed_case::guard_sealed_case_action(sealed_case::SealedAction::StartRecording, std::nullopt);
    benchmark::DoNotOptimize(ticket);
    // The recording clears the pending ticket for the next admission; it is not measured.
    state.PauseTiming();
    sealed_case::record_sealed_case_action(ticket ? *ticket : std::nullopt, "2026-01-02_030405_Fixture", true);
    state.ResumeTiming();
  }
  sealed_case::clear_ui_check_case();
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_GuardAdmission)->Unit(benchmark::kMicrosecond)->Iterations(bench::iterations(2000));

}  // namespace
