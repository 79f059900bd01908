// One message through the send path against the real agent server, from the call of
// send_message_legacy until its request has left and been answered: the refusals, the locks,
// the three configuration reads, the request line and the dispatch. The message is stored
// without a reply (noReply), so no model is involved and the time is an upper bound of the time
// until the POST leaves. Target: under 100 ms median (Release).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_size.h"
#include "agent/agent_home.h"
#include "agent/agent_sessions.h"
#include "agent/opencode_agent_service.h"
#include "agent/send_message.h"
#include "agent/sidecar_start.h"
#include "core/runtime.h"
#include "settings/api_keys_config.h"
#include "agent_bench_support.h"

namespace {

using namespace std::chrono_literals;

void BM_SendMessageUntilThePostLeaves(benchmark::State& state) {
  quorvil::bench::StartScratch scratch;
  const quorvil::settings::OpencodeConfig config = quorvil::bench::relay_agent_config();
  auto service = quorvil::agent::create_opencode_agent_service(config);
  service.sidecar_manager = std::make_shared<quorvil::sidecars::SidecarManager>();
  auto& runtime = quorvil::core::Runtime::global();

  auto started = runtime.block_on(quorvil::agent::start(service), 120s);
  if (!started || !started->has_value()) {
    state.SkipWithError("the agent server did not start");
    return;
  }
  auto session = runtime.block_on(quorvil::agent::create_session_in_dir(service, quorvil::agent::agent_directory()), 60s);
  if (!session || !session->has_value()) {
    state.SkipWithError("no agent session");
    return;
  }
  quorvil::agent::MessageRequest request;
  request.parts.push_back(quorvil::agent::TextPart{"A note to keep."});
  request.no_reply = true;

  for (auto _ : state) {
    auto sent = runtime.block_on(quorvil::agent::send_message_legacy(service, **session, request), 60s);
    if (!sent || !sent->has_value()) {
      state.SkipWithError(sent ? sent->error().message().c_str() : sent.error().message.c_str());
      break;
    }
  }
  runtime.block_on(service.sidecar_manager->stop_all_sidecars(), 60s);
}
BENCHMARK(BM_SendMessageUntilThePostLeaves)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(20))
    ->Repetitions(quorvil::bench::repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace
