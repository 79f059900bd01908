// Resolving the relay route of a meeting-summary job inside a model-job scope that already
// holds the account's job-profile document (the second and later jobs of one user action):
// address normalisation, account key, scope checks, profile checks, the relay base and the
// "Quorvil job profile selected" line (formatted, then dropped by a null sink). Target: under
// 20 µs at the 99th percentile (Release), reported as "p99_us" beside "max_us".
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_size.h"
#include "core/runtime.h"
#include "model_jobs/job_route.h"
#include "model_jobs/routing_address.h"

namespace {

using namespace quorvil;

constexpr const char* kServer = "https://api.example.com";
constexpr const char* kToken = "bench-token";

model_jobs::SharedJobProfiles bench_document() {
  sidecars::Profile profile;
  profile.model = "gpt-relay";
  profile.channel_id = 4;
  profile.protocol = "responses";
  profile.image_input = true;
  profile.tool_use = true;
  profile.reasoning_effort = "medium";
  profile.supported_reasoning = {"low", "medium", "high"};
  profile.context_window = 200000;
  profile.output_limit = 32000;
  auto shared = std::make_shared<model_jobs::AccountJobProfiles>();
  shared->account_key = model_jobs::routing_account_key(kServer, kToken);
  shared->document.schema_version = 1;
  shared->document.version = std::string(64, 'e');
  for (const char* kind : {"meeting_summary", "transcript_correction", "screenshot_terminology", "task_execution"})
    shared->document.profiles[kind] = profile;
  return shared;
}

core::Task<std::vector<double>> resolve_repeatedly(benchmark::State& state) {
  settings::OpencodeConfig config;
  config.use_velterand_server = true;
  config.server_base_url = kServer;
  config.user_token = kToken;
  const auto scope = model_jobs::current_model_job_scope();
  scope->claim_account_key(model_jobs::routing_account_key(kServer, kToken));
  scope->store_document(bench_document());
  std::vector<double> samples_us;
  samples_us.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    model_jobs::ModelJobRoute route =
        co_await model_jobs::resolve_model_job_route(config, sidecars::ModelJobKind::MeetingSummary);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(route);
    samples_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  co_return samples_us;
}

void BM_ResolveRouteWithTheScopesDocument(benchmark::State& state) {
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>()));
  auto samples = core::Runtime::global().block_on(
      model_jobs::run_in_model_job_scope(std::nullopt, resolve_repeatedly(state)), std::chrono::minutes(5));
  if (!samples || samples->empty()) {
    state.SkipWithError(samples ? "no samples" : samples.error().message.c_str());
    return;
  }
  std::sort(samples->begin(), samples->end());
  state.counters["p99_us"] = (*samples)[std::min(samples->size() - 1, samples->size() * 99 / 100)];
  state.counters["max_us"] = samples->back();
}
BENCHMARK(BM_ResolveRouteWithTheScopesDocument)->Unit(benchmark::kMicrosecond)->Iterations(quorvil::bench::iterations(20000))->UseRealTime();

}  // namespace
