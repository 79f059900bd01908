// The participant reader's walk of a 2,000-node call window over real AT-SPI: a GTK window
// showing the tree fixture on a private desktop (Xvfb, a D-Bus session and accessibility bus
// of its own), its web area found and its subtree copied as a scan does, against the scan's
// deadline of 1.8 s. The program runs itself again inside the desktop and prints what the
// inner run measured.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "accessibility_desktop_run.h"
#include "bench_size.h"
#include "observation/observation_records.h"
#include "platform/accessibility/linux/atspi_tree.h"
#include "roster_reader/accessibility_walk.h"
#include "support/accessibility_desktop.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;
using namespace quorvil::roster_reader;
using nlohmann::json;

constexpr auto kScanDeadline = std::chrono::milliseconds(1800);

// A window with a web area of `nodes` elements in all: participant rows with a picture, a
// name and a tile each, in lists of at most 256 rows.
json call_window(std::size_t nodes) {
  const std::size_t list_count = ((nodes - 3) / 4 + 255) / 256;
  std::size_t left = nodes - 3 - list_count;  // the window, its group and the web area
  json rows = json::array();
  for (std::size_t i = 0; left > 0; ++i) {
    json row = {{"role", "AXRow"}, {"classes", {"participant"}}, {"children", json::array()}};
    --left;
    const std::string name = "Participant " + std::to_string(i);
    if (left > 0 && left--) row["children"].push_back({{"role", "AXImage"}, {"description", name + ", muted"}});
    if (left > 0 && left--) row["children"].push_back({{"role", "AXStaticText"}, {"value", name}});
    if (left > 0 && left--) row["children"].push_back({{"role", "AXGroup"}, {"id", "tile-" + std::to_string(i)}});
    rows.push_back(row);
  }
  json lists = json::array();
  for (std::size_t start = 0; start < rows.size(); start += 256) {
    json list = {{"role", "AXOutline"}, {"children", json::array()}};
    for (std::size_t i = start; i < std::min(rows.size(), start + 256); ++i) list["children"].push_back(rows[i]);
    lists.push_back(list);
  }
  json web = {{"role", "AXWebArea"}, {"url", "https://teams.microsoft.com/v2/"}, {"children", lists}};
  return {{"role", "AXWindow"}, {"title", "Call"}, {"children", {{{"role", "AXGroup"}, {"children", {web}}}}}};
}

void walk_inside(benchmark::State& state, std::size_t nodes) {
  testing::TempDir folder;
  const auto fixture = folder / "window.json";
  testing::write_file(fixture, call_window(nodes).dump());
  auto window = testing::AccessibleWindow::start(fixture);
  if (!window) return state.SkipWithError(window.error().message.c_str());
  auto tree = platform::open_atspi_tree();
  if (!init_accessibility(*tree)) return state.SkipWithError("the accessibility bus does not answer");
  auto frame = testing::wait_for_accessible_window(*tree, window->pid());
  if (!frame) return state.SkipWithError(frame.error().message.c_str());
  std::size_t copied = 0;
  double slowest_ms = 0;
  for (auto _ : state) {
    for (int walk = 0; walk < bench::repetitions(5); ++walk) {
      const auto start = std::chrono::steady_clock::now();
      const ScanDeadline deadline = start + kScanDeadline;
      std::size_t budget = kWebAreaBudget;
      auto web = find_web_area(*tree, *frame, 0, budget, deadline);
      if (!web || !*web) return state.SkipWithError("no web area");
      std::size_t counter = 0;
      auto snapshot = walk_tree(*tree, **web, 0, counter, deadline);
      if (!snapshot) {
        const auto reason = observation::kScanUnavailableNames[static_cast<std::size_t>(snapshot.error())];
        return state.SkipWithError(fmt::format("the walk failed: {} after {} nodes", reason, counter).c_str());
      }
      copied = counter;
      const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
      slowest_ms = std::max(slowest_ms, took.count());
    }
  }
  state.counters["nodes"] = static_cast<double>(copied + 2);  // with the window and its group
  state.counters["slowest_ms"] = slowest_ms;
  std::printf("AT-SPI walk of %zu nodes: slowest of %d walks %.1f ms of the scan deadline's %lld ms\n", copied + 2,
              bench::repetitions(5), slowest_ms, static_cast<long long>(kScanDeadline.count()));
}

void BM_AtspiWalkOfACallWindow(benchmark::State& state) {
  const std::size_t nodes = bench::sized<std::size_t>(2000, 40);
  if (bench::inside_accessibility_desktop()) return walk_inside(state, nodes);
  bench::run_in_accessibility_desktop(state, "BM_AtspiWalkOfACallWindow");
}
BENCHMARK(BM_AtspiWalkOfACallWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
