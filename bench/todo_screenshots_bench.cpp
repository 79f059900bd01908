// The screenshots a to-do execution is given. Targets (Release): the selection prompt over the
// 2,000 references a meeting may hold under 50 ms; the execution section of 10 1080p PNG
// screenshots (read back, proven by their digest, fitted to 1,600 pixels, PNG and data URL)
// under 1 s of processor time, about 60 ms an image.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "bench_size.h"
#include "core/sha256.h"
#include "screen_pictures.h"
#include "support/temp_dir.h"
#include "visual/saved_screenshots.h"
#include "visual/visual_references.h"
#include "visual_agent/execution_screenshots.h"
#include "visual_agent/screenshot_selection.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

constexpr std::string_view kTasks =
    "1. [todo_id: t1] Make the budget table on slide four bigger\n2. [todo_id: t2] Fix the third row of the revenue chart";

std::string spoken_line(int i) {
  std::string text = "We look at the revenue chart number " + std::to_string(i) + " and the budget table. ";
  while (text.size() < static_cast<std::size_t>(i % 3 == 0 ? 600 : 180)) text += "The third row needs a fix, Ana says. ";
  return text;
}

void BM_SelectionPrompt(benchmark::State& state) {
  const int count = bench::sized(2000, 20);
  std::vector<visual::SavedScreenshotEntry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string name = core::sha256_hex(std::to_string(i)) + ".png";
    entries.push_back({name, name.substr(0, 64), {}});
    entries.back().references.push_back({std::nullopt, "l" + std::to_string(i), spoken_line(i),
                                         static_cast<std::uint64_t>(i) * 1000, static_cast<std::uint64_t>(i) * 1000,
                                         static_cast<std::uint64_t>(i) * 1000 + 500, name});
  }
  for (auto _ : state) {
    auto prompt = visual_agent::build_screenshot_selection_prompt(kTasks, entries);
    if (!prompt) state.SkipWithError(prompt.error().message.c_str());
    benchmark::DoNotOptimize(prompt);
  }
}
BENCHMARK(BM_SelectionPrompt)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

void BM_ExecutionSection(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "m" / "data" / "visual-context";
  fs::create_directories(folder);
  const int count = bench::sized(10, 1);
  std::vector<visual::VisualReference> references;
  std::set<std::string> selected;
  for (int i = 0; i < count; ++i) {
    const auto png = bench::screen_png(static_cast<std::uint32_t>(i));
    const std::string bytes(png.begin(), png.end());
    const std::string name = core::sha256_hex(bytes) + ".png";
    std::ofstream(folder / name, std::ios::binary) << bytes;
    references.push_back({std::nullopt, "l" + std::to_string(i), spoken_line(i), 1000, 1000, 1500, name});
    selected.insert(name);
  }
  std::ofstream(folder / visual::kReferencesFileName) << *visual::serialize_visual_reference(references);
  for (auto _ : state) {
    auto section = visual_agent::build_execution_screenshot_section(dir.path() / "m", "Do the tasks.", selected);
    if (!section) state.SkipWithError(section.error().message.c_str());
    benchmark::DoNotOptimize(section);
  }
}
BENCHMARK(BM_ExecutionSection)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(bench::iterations(3));

}  // namespace
