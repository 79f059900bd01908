// The tool registry's per-call costs, paid by every tool call of the front end: the command
// mcp_call_tool_json of skills_list (a catalogue of 20 skills) through the command dispatcher,
// from request to answer (target: under 1 ms at the 99th percentile, Release), reported as
// "p50_us" and "p99_us"; and the registry's list of tool names (target: under 10 µs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/setup_hook.h"
#include "app/tool_registry_setup.h"
#include "bench_size.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/tool_commands.h"

namespace {

using namespace quorvil;

double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// The registry as the program has it after set-up, over `skills` skill folders.
app::ToolRegistrySetup started_registry(const std::filesystem::path& folder, int skills, testing::CommandHarness& harness) {
  for (int i = 0; i < skills; ++i) {
    const auto skill = folder / fmt::format("skill-{:02}", i);
    std::filesystem::create_directories(skill);
    std::ofstream(skill / "SKILL.md") << fmt::format("---\ndescription: Skill {}\n---\ntask_type: docx\n", i);
  }
  testing::ScopedEnv env("QUORVIL_SKILLS_DIR", folder.string());
  auto setup = app::build_mcp_server(settings::default_app_config());
  harness.states().manage(setup.state);
  app::register_application_tools(harness.app());
  return setup;
}

void BM_CallToolJsonThroughTheDispatcher(benchmark::State& state) {
  testing::TempDir folder;
  testing::CommandHarness harness;
  const int skills = bench::sized(20, 2);
  auto setup = started_registry(folder.path(), skills, harness);
  const core::Json payload = {{"name", "skills_list"}, {"arguments", {{"taskType", "doc"}}}};
  std::vector<double> microseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = harness.call("mcp_call_tool_json", payload);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    if (!answer || !answer->ok || answer->value["content"]["skills"].size() != static_cast<std::size_t>(skills)) {
      state.SkipWithError("skills_list did not answer the catalogue");
      break;
    }
    microseconds.push_back(took.count());
  }
  if (!microseconds.empty()) {
    state.counters["p50_us"] = percentile(microseconds, 0.50);
    state.counters["p99_us"] = percentile(microseconds, 0.99);
  }
}
BENCHMARK(BM_CallToolJsonThroughTheDispatcher)->Iterations(bench::iterations(5'000))->Unit(benchmark::kMicrosecond);

void BM_ListTools(benchmark::State& state) {
  testing::TempDir folder;
  testing::CommandHarness harness;
  auto setup = started_registry(folder.path(), 0, harness);
  for (auto _ : state) {
    auto names = setup.state->registry.tool_names();
    if (names.size() != 6) {
      state.SkipWithError("the registry does not hold its six tools");
      break;
    }
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_ListTools)->Unit(benchmark::kNanosecond);

}  // namespace
