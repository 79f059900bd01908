// The start decision against a running agent server that this process started for the
// signed-in account: the ADOPT road (quick health probe, listener inspection, configuration
// read and routing comparison). Target: under 200 ms median (Release). The counter
// spawn_to_healthy_ms reports how long the first start took to spawn the real server and see
// it healthy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fmt/format.h>
#include <string>

#include "bench_size.h"
#include "agent/opencode_agent_service.h"
#include "agent/sidecar_start.h"
#include "core/runtime.h"
#include "settings/api_keys_config.h"
#include "agent_bench_support.h"

namespace {

using namespace std::chrono_literals;
using quorvil::bench::StartScratch;

bool started(quorvil::agent::OpencodeAgentService service) {
  auto result = quorvil::core::Runtime::global().block_on(quorvil::agent::start(std::move(service)), 120s);
  return result && result->has_value();
}

void BM_AdoptRunningSidecar(benchmark::State& state) {
  StartScratch scratch;
  const quorvil::settings::OpencodeConfig config = quorvil::bench::relay_agent_config();
  auto service = quorvil::agent::create_opencode_agent_service(config);
  service.sidecar_manager = std::make_shared<quorvil::sidecars::SidecarManager>();

  const auto spawn_began = std::chrono::steady_clock::now();
  if (!started(service)) {
    state.SkipWithError("the agent server did not start");
    return;
  }
  const auto spawn_to_healthy = std::chrono::steady_clock::now() - spawn_began;
  auto& runtime = quorvil::core::Runtime::global();
  const auto spawned = runtime.block_on(service.sidecar_manager->sidecar_pid("opencode"), 10s);

  for (auto _ : state) {
    if (!started(service)) {
      state.SkipWithError("the running agent server was not adopted");
      break;
    }
  }
  // Adopted every time: the server that answers is still the one spawned above.
  const auto answering = runtime.block_on(service.sidecar_manager->sidecar_pid("opencode"), 10s);
  if (!spawned || !answering || *answering != *spawned) {
    state.SkipWithError("the agent server was replaced instead of adopted");
  }
  state.counters["spawn_to_healthy_ms"] =
      std::chrono::duration<double, std::milli>(spawn_to_healthy).count();
  quorvil::core::Runtime::global().block_on(service.sidecar_manager->stop_all_sidecars(), 60s);
}
BENCHMARK(BM_AdoptRunningSidecar)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(20))
    ->Repetitions(quorvil::bench::repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace
