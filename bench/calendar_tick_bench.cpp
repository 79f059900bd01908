// One tick of a calendar sync loop with nothing due: a connected Outlook calendar synced a
// moment ago, the tick run on the run time as the loop runs it (the incognito check and the
// sync step that finds the connection not due). Timed on the run time's thread, from the
// tick's start to its end. Target: a median under 20 µs and no request (Release).
#include <benchmark/benchmark.h>

#include "bench_size.h"
#include "calendars/calendar_sync.h"
#include "desktop/incognito.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "storage/account_scope.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

constexpr storage::UserId kUser = 7;

core::Task<std::chrono::steady_clock::duration> timed_tick(host::AppHandle app,
                                                           std::shared_ptr<calendars::CalendarIntegrations> calendars) {
  const auto started = std::chrono::steady_clock::now();
  if (!calendars::incognito_on(app)) {
    (void)co_await calendars::sync_calendar_provider(app, calendars, calendars::CalendarProvider::Outlook, std::nullopt,
                                                     false);
  }
  co_return std::chrono::steady_clock::now() - started;
}

void BM_LoopTickWithNothingDue(benchmark::State& state) {
  settings::CalendarProviderSettings outlook;
  outlook.client_id = "0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9";
  // Nothing listens on the discard port: a request would end the sync with "network".
  for (auto* endpoint : {&outlook.authorization_endpoint, &outlook.token_endpoint, &outlook.events_endpoint}) {
    *endpoint = "http://127.0.0.1:9/outlook";
  }
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  auto calendars = std::make_shared<calendars::CalendarIntegrations>(
      calendars::NotConfigured{}, calendars::make_calendar_provider_config(calendars::CalendarProvider::Outlook, outlook),
      secrets);
  storage::set_active_account_scope(kUser);
  (void)secrets->save(calendars::kCalendarSecretService,
                      calendars::calendar_secret_account(calendars::CalendarProvider::Outlook,
                                                         storage::account_scope_for_user(kUser), *outlook.client_id),
                      "refresh-bench");
  auto& slot = calendars->slot(calendars::CalendarProvider::Outlook);
  {
    auto lock = calendars::load_calendar_connection(*calendars, calendars::CalendarProvider::Outlook, kUser);
    auto& connection = std::get<calendars::CalendarConnection>(slot.state);
    connection.next_sync_at = calendars->now() + calendars::kSyncInterval;
    connection.last_synced_at = core::now_utc();
  }
  host::StateRegistry states;
  (void)states.manage(std::make_shared<desktop::IncognitoState>());
  const host::AppHandle app{nullptr, &states};

  for (auto _ : state) {
    auto took = core::Runtime::global().block_on(timed_tick(app, calendars), 10s);
    if (!took) {
      state.SkipWithError(took.error().message.c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*took).count());
  }
  storage::set_active_account_scope(std::nullopt);
  std::lock_guard lock(slot.state_lock);
  const auto& connection = std::get<calendars::CalendarConnection>(slot.state);
  if (connection.sync_error || connection.syncing) state.SkipWithError("a tick with nothing due made a request");
}
BENCHMARK(BM_LoopTickWithNothingDue)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(quorvil::bench::iterations(20000))
    ->Repetitions(quorvil::bench::repetitions(9))
    ->ReportAggregatesOnly(true);

}  // namespace
