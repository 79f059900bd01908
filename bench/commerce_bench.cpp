// The account's commerce calls against a local fake product server (the scripted HTTP peer of
// the tests): the profile's recharge view asks five things at once as it opens (the account,
// the top-up methods, the tiers, the plans and the plan's status), and a recording start asks
// the account check and the plan's status before it goes on when the wallet is empty.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/auth_state.h"
#include "bench_size.h"
#include "core/net/http_client.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "recording/credit_preflight.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "support/command_harness.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

const core::Json kEmptyWallet = {{"userId", 1}, {"email", "ada@example.com"}, {"walletCredits", 0}, {"remainQuota", 0}};
const core::Json kPlanLeft = {{"plan", "pro"}, {"end_time", 1}, {"auto_renew", true}, {"current_period_end", 2},
                              {"is_recurring", true}, {"has_allowance", true}, {"monthly_remaining", 5}};

core::Json route(const char* method, const char* path, core::Json answer) {
  return {{"method", method}, {"path", path}, {"status", 200}, {"json", std::move(answer)}};
}

// The fake server, the key naming it and a signed-in account, as the program holds them.
class CommerceProgram {
 public:
  bool start() {
    const core::Json script = {
        {"routes",
         {route("GET", "/api/auth/check", kEmptyWallet),
          route("GET", "/api/desktop/topup/info",
                {{"data", {{"pay_methods", {{{"type", "stripe"}, {"name", "Card"}}}}, {"enable_stripe_topup", true}}}}),
          route("GET", "/api/desktop/topup/tiers",
                {{"data", {{"credits_per_dollar", 120}, {"tiers", {{{"usd", 5}, {"bonus_pct", 0}}}}}}}),
          route("GET", "/api/desktop/subscription/plans",
                {{"plans", {{{"id", 1}, {"title", "Pro"}, {"price_amount", 10}, {"currency", "usd"}}}}}),
          route("GET", "/api/desktop/subscription/self", kPlanLeft)}}};
    std::ofstream(m_scripts.path() / "server.json") << script.dump();
    auto peer = testing::PeerProcess::start("http_peer.py", {"--script", (m_scripts.path() / "server.json").string()});
    if (!peer) return false;
    m_peer.emplace(std::move(*peer));
    base = m_peer->url("/");
    settings::ApiKeysConfig keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = base;
    settings::install_self_check_api_keys(keys);
    auto store = std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>());
    auto client = core::net::HttpClient::build();
    if (!store->save("desktop-token") || !client) return false;
    harness.states().manage(std::make_shared<account::AuthState>(store, *client));
    settings::RuntimeConfig config;
    config.asr_transcription.use_velterand_server = true;
    harness.states().manage(std::make_shared<settings::ConfigWrapper>(config));
    return true;
  }
  ~CommerceProgram() { settings::install_self_check_api_keys(std::nullopt); }

  testing::CommandHarness harness;
  std::string base;

 private:
  testing::TempDir m_scripts;
  std::optional<testing::PeerProcess> m_peer;
};

double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

void report(benchmark::State& state, const std::vector<double>& milliseconds) {
  if (milliseconds.empty()) return;
  state.counters["p50_ms"] = percentile(milliseconds, 0.50);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
}

// The five calls dispatched together, as the page's Promise.all does, until the last answer.
void BM_RechargeViewFiveRequests(benchmark::State& state) {
  CommerceProgram program;
  if (!program.start()) {
    state.SkipWithError("the fake product server did not start");
    return;
  }
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<testing::PendingCall> calls;
    calls.push_back(program.harness.invoke("auth_status", core::Json{{"serverBaseUrl", program.base}, {"forceRefresh", true}}));
    for (const char* name : {"get_topup_info", "get_recharge_tiers", "get_subscription_plans", "get_subscription_status"}) {
      calls.push_back(program.harness.invoke(name, core::Json::object()));
    }
    bool answered = true;
    for (const auto& call : calls) {
      auto answer = call.wait(30s);
      answered = answered && answer && answer->ok;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!answered) {
      state.SkipWithError("a recharge view request failed");
      break;
    }
    milliseconds.push_back(took.count());
  }
  report(state, milliseconds);
}
BENCHMARK(BM_RechargeViewFiveRequests)->Iterations(quorvil::bench::iterations(200))->Unit(benchmark::kMillisecond);

// The pre-check of a recording whose wallet is empty and whose plan has allowance left: both
// requests, and the start may go on.
void BM_RecordingCreditPreCheck(benchmark::State& state) {
  CommerceProgram program;
  if (!program.start()) {
    state.SkipWithError("the fake product server did not start");
    return;
  }
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto decided = core::Runtime::global().block_on(recording::preflight_recording_credit(program.harness.app()), 30s);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!decided || decided->has_value()) {
      state.SkipWithError("the pre-check did not let the recording start");
      break;
    }
    milliseconds.push_back(took.count());
  }
  report(state, milliseconds);
}
BENCHMARK(BM_RecordingCreditPreCheck)->Iterations(quorvil::bench::iterations(200))->Unit(benchmark::kMillisecond);

}  // namespace
