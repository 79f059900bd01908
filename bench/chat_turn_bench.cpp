// One question about a meeting of 20,000 spoken lines, 300 to-dos and 10 context files through
// the whole chat turn, against the real agent server with the fake model behind its relay: the
// time from the call until the turn's POST has left, measured to the moment the agent server
// took the message in by its own record of it (target: under 150 ms median, Release). The rest
// of the turn (the answer, the reply's handling) runs outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_http.h"
#include "agent/opencode_agent_service.h"
#include "agent/sidecar_start.h"
#include "bench_size.h"
#include "chat_commands/chat_turn.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "host/chat_cancel_state.h"
#include "planning_meeting.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/peer_process.h"
#include "agent_bench_support.h"

namespace {

using namespace std::chrono_literals;
using namespace quorvil;

constexpr const char* kTurnMeeting = "2026-03-09_100000_Planning";

core::Result<core::Json> exchange_json(core::net::HttpRequest request) {
  auto client = QV_TRY(core::net::HttpClient::build());
  auto response = core::Runtime::global().block_on(client->send(std::move(request)), 30s);
  if (!response) return core::fail(response.error().message);
  if (!*response) return core::fail(response->error().message);
  return (*response)->json();
}

// When the agent server took in the user message holding `marker`, in milliseconds since the
// epoch (its own record of the message), or none.
std::optional<double> message_arrival(const agent::OpencodeAgentService& service, const std::string& session,
                                      const std::string& marker) {
  auto history = exchange_json(agent::agent_request(service, "GET", "/session/" + session + "/message", "", 30s));
  if (!history || !history->is_array()) return std::nullopt;
  for (const auto& message : *history) {
    if (message["info"].value("role", "") != "user") continue;
    for (const auto& part : message.value("parts", core::Json::array())) {
      if (part.value("text", "").find(marker) != std::string::npos) {
        return message["info"]["time"]["created"].get<double>();
      }
    }
  }
  return std::nullopt;
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void BM_ChatTurnUntilTheMessageReachesTheAgent(benchmark::State& state) {
  bench::StartScratch scratch;
  ::setenv("QUORVIL_SESSIONS_DIR", (scratch.path() / "sessions").c_str(), 1);
  ::setenv("OPENCODE_PROMPTS_DIR", QUORVIL_PROMPTS_DIR, 1);
  storage::set_active_account_scope(1);
  const auto files =
      bench::make_planning_meeting(scratch.path() / "sessions", scratch.path() / "docs", kTurnMeeting,
                                   {bench::sized(20'000, 20), bench::sized(300, 3), bench::sized<std::size_t>(50'000, 500), bench::sized(10, 1)});
  auto model = testing::PeerProcess::start("model_peer.py");
  if (!model) {
    state.SkipWithError(model.error().message.c_str());
    return;
  }
  settings::OpencodeConfig config = bench::relay_agent_config();
  config.server_base_url = model->url("");
  auto service = agent::create_opencode_agent_service(config);
  service.sidecar_manager = std::make_shared<sidecars::SidecarManager>();

  auto store = storage::StorageRoot::active_account(scratch.path() / "sessions");
  auto manager = std::make_shared<sessions::SessionManager>(store);
  auto& runtime = core::Runtime::global();
  (void)runtime.block_on(manager->load_active_context_files(kTurnMeeting), 30s);
  host::ChatCancelState cancel;
  testing::CommandHarness harness;
  auto job = [&service](std::string) -> core::Task<agent::OpencodeAgentService> { co_return service; };

  core::net::HttpRequest replies;
  replies.method = "POST";
  replies.url = model->url("/__peer/replies");
  replies.json(core::Json::array({{{"contains", "budget"}, {"text", "The budget stays at 40,000 euros."}}}));
  if (auto scripted = exchange_json(std::move(replies)); !scripted) {
    state.SkipWithError(scripted.error().message.c_str());
    return;
  }
  const chat_commands::ChatTurnContext context{*manager, cancel, harness.app(), {}, job, {}};
  // The first turn starts the agent server and makes the meeting's agent session: untimed.
  chat_commands::SendMessageParams first;
  first.message = "What did we decide about the budget?";
  first.session_id = kTurnMeeting;
  if (auto warm = runtime.block_on(chat_commands::run_chat_turn(first, context), 180s); !warm || !*warm) {
    state.SkipWithError("the first turn failed");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    chat_commands::SendMessageParams params;
    const std::string marker = "(question " + std::to_string(++turn) + ")";
    params.message = "What did we decide about the budget? " + marker;
    params.session_id = kTurnMeeting;
    const double started = epoch_ms();
    auto ended = runtime.block_on(
        chat_commands::run_chat_turn(params, context), 180s);
    if (!ended || !*ended || (*ended)->terminal_error) {
      state.SkipWithError(!ended ? ended.error().message.c_str() : "the turn failed");
      break;
    }
    auto sessions = runtime.block_on(manager->agent_session_cache(), 30s);
    auto arrived = sessions && sessions->contains(kTurnMeeting)
                       ? message_arrival(service, sessions->at(kTurnMeeting), marker)
                       : std::nullopt;
    if (!arrived) {
      state.SkipWithError("the agent server holds no such message");
      break;
    }
    state.SetIterationTime((*arrived - started) / 1000.0);
  }
  (void)runtime.block_on(service.sidecar_manager->stop_all_sidecars(), 60s);
}
BENCHMARK(BM_ChatTurnUntilTheMessageReachesTheAgent)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(20))
    ->Repetitions(bench::repetitions(3))
    ->ReportAggregatesOnly(true);

}  // namespace
