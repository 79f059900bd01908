// Building an agent service: the private home, the guard copy and check, and the launch
// environment, whose protected roots list every scope folder of four data folders. Target:
// under 3 ms with 50 scope folders in each (Release).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fmt/format.h>
#include <string>

#include "agent/opencode_agent_service.h"
#include "agent_bench_support.h"

namespace {

namespace fs = std::filesystem;

void make_scope_folders(const fs::path& root) {
  for (const char* base : {"data/sessions", "data/user", "artifacts", "work/.quorvil/opencode-home"}) {
    for (int i = 1; i <= 50; ++i) fs::create_directories(root / base / fmt::format("u{:010x}", i * 7919));
  }
}

void BM_CreateAgentService(benchmark::State& state) {
  quorvil::bench::StartScratch scratch;
  make_scope_folders(scratch.path());
  quorvil::settings::OpencodeConfig config = quorvil::settings::default_opencode_config();
  config.override_global_config = true;
  for (auto _ : state) {
    auto service = quorvil::agent::create_opencode_agent_service(config);
    benchmark::DoNotOptimize(service);
  }
}
BENCHMARK(BM_CreateAgentService)->Unit(benchmark::kMillisecond);

}  // namespace
