// The processor time one sync of a busy Outlook calendar costs this process: a forced sync
// with a fresh access token against the tests' calendar peer on the loopback, five pages of 50
// events with 20 attendees each, chained by @odata.nextLink, 250 events kept. Counted as the
// process's processor time over the sync (every thread: the HTTP client, the reading, the
// bookkeeping); the peer's own work is not counted. Target: under 30 ms (Release).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_size.h"
#include "calendars/calendar_sync.h"
#include "core/net/http_client.h"
#include "outlook_calendar_pages.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "process_cpu.h"
#include "storage/account_scope.h"
#include "support/peer_process.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

constexpr storage::UserId kUser = 7;

core::Status send(core::net::HttpClient& client, std::string method, std::string url, const core::Json* body) {
  core::net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  if (body) request.json(*body);
  auto response = core::Runtime::global().block_on(client.send(std::move(request)), 30s);
  if (!response || !*response || !(*response)->success()) return core::fail("the peer refused its script");
  return core::ok();
}

void BM_SyncOfFiveOutlookPages(benchmark::State& state) {
  auto peer = testing::PeerProcess::start("calendar_peer.py");
  if (!peer) {
    state.SkipWithError(peer.error().message.c_str());
    return;
  }
  core::Json pages = core::Json::array();
  for (int page = 0; page < 5; ++page) {
    std::string next = page < 4 ? fmt::format("$ORIGIN/outlook/events?$skip={}", (page + 1) * 50) : "";
    pages.push_back({{"json", bench::outlook_page(page, next)}});
  }
  const core::Json script = {{"outlook_events", pages}};
  auto control = *core::net::HttpClient::build();

  settings::CalendarProviderSettings outlook;
  outlook.client_id = "0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9";
  outlook.authorization_endpoint = peer->url("/outlook/authorize");
  outlook.token_endpoint = peer->url("/outlook/token");
  outlook.events_endpoint = peer->url("/outlook/events");
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  auto calendars = std::make_shared<calendars::CalendarIntegrations>(
      calendars::NotConfigured{}, calendars::make_calendar_provider_config(calendars::CalendarProvider::Outlook, outlook),
      secrets);
  storage::set_active_account_scope(kUser);
  const auto item = calendars::calendar_secret_account(calendars::CalendarProvider::Outlook,
                                                       storage::account_scope_for_user(kUser), *outlook.client_id);
  (void)secrets->save(calendars::kCalendarSecretService, item, "refresh-bench");
  auto& slot = calendars->slot(calendars::CalendarProvider::Outlook);
  {
    auto lock = calendars::load_calendar_connection(*calendars, calendars::CalendarProvider::Outlook, kUser);
    // The peer takes this access token; a fresh one needs no refresh.
    std::get<calendars::CalendarConnection>(slot.state).access_token =
        calendars::CachedAccessToken{"scripted", calendars->now() + 10h};
  }
  host::StateRegistry states;
  const host::AppHandle app{nullptr, &states};

  std::size_t events = 0;
  for (auto _ : state) {
    if (!send(*control, "POST", peer->url("/__peer/script"), &script) ||
        !send(*control, "DELETE", peer->url("/__peer/requests"), nullptr)) {
      state.SkipWithError("the peer refused its script");
      break;
    }
    const double started = bench::process_cpu_seconds();
    auto view = core::Runtime::global().block_on(
        calendars::sync_calendar_provider(app, calendars, calendars::CalendarProvider::Outlook, std::nullopt, true), 60s);
    state.SetIterationTime(bench::process_cpu_seconds() - started);
    if (!view || !*view || !(**view)["syncError"].is_null()) {
      state.SkipWithError("the sync failed");
      break;
    }
    events = (**view)["events"].size();
  }
  storage::set_active_account_scope(std::nullopt);
  if (events != 250) state.SkipWithError(fmt::format("the sync kept {} events, not 250", events).c_str());
}
BENCHMARK(BM_SyncOfFiveOutlookPages)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quorvil::bench::iterations(20))
    ->Repetitions(quorvil::bench::repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace
