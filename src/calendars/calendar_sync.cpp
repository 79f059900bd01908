/*
 * Brings one provider's cached events up to date and records when to try next. A sync step works
 * in three phases: it copies the tokens out under the locks, talks to the provider with the
 * account and state locks released, then takes the locks again and stores the outcome if the
 * account and connection are still the same. The slot's sync_lock is held through all three, so
 * steps for one provider run one after another. The loop and the background task both go through
 * sync_calendar_provider, which decides itself whether a sync is due.
 */
#include "calendars/calendar_sync.h"

#include <algorithm>

#include "calendars/calendar_oauth.h"
#include "desktop/incognito.h"
#include "host/app_spawn.h"
#include "platform/secrets/secret_store.h"
#include "storage/account_switch_lock.h"

namespace quorvil::calendars {
namespace {

using EventsResult = FetchResult<std::vector<CalendarEvent>>;

// Reads the slot's state, so the caller must hold its state lock.
core::Json view_of(const StoredConnectionState& state) {
  return write_calendar_connection_view(calendar_connection_view(state));
}

}  // namespace

// The connection id travels with the tokens so that the sync can later tell whether the connection
// was replaced during the fetch.
ConnectionTokens connection_tokens(const CalendarConnection& connection) {
  return {connection.refresh_token, connection.access_token, connection.connection_id};
}

// `tokens` and `config` are references held across suspensions, so the caller must keep both alive
// until the task ends; the sync step keeps them in its own frame. `tokens` can change even when
// the result is a failure.
core::Task<EventsResult> fetch_events_with_token_refresh(ConnectionTokens& tokens, const ConfiguredProvider& config,
                                                         std::optional<CalendarEventWindow> window,
                                                         CalendarIntegrations::Clock clock) {
  // A token with 61 s left is used; one with exactly 60 s left is refreshed first.
  if (tokens.access_token && tokens.access_token->expires_at - clock() > kAccessTokenMargin) {
    auto events = co_await fetch_calendar_events(config, tokens.access_token->access_token, window);
    // A new token can help only when the old one was refused, so every other failure is returned
    // without a refresh.
    if (events || (events.error().code != "access_rejected" && events.error().code != "expired")) co_return events;
  }
  // Cleared before the refresh because the caller stores `tokens` after most failures too, and the
  // refused token would otherwise be cached again.
  tokens.access_token.reset();
  FormPairs pairs{{"grant_type", "refresh_token"}, {"refresh_token", tokens.refresh_token}};
  auto token = co_await request_oauth_token(config, std::move(pairs), true);
  if (!token) co_return std::unexpected(token.error());
  // A reply without a scope list is accepted. A list that lacks the calendar scope counts as a
  // lost grant, which leads to a reconnect.
  if (token->scope && !token_grants_calendar_scope(*token, config.kind)) {
    co_return std::unexpected(CalendarFetchFailure{"expired", 0});
  }
  auto credentials = credentials_from_token(*token, clock());
  if (!credentials) co_return std::unexpected(credentials.error());
  // The new tokens are put in place before the second fetch, so a rotated refresh token is kept
  // even if that fetch fails.
  tokens.access_token = CachedAccessToken{credentials->access_token, credentials->expires_at};
  if (credentials->refresh_token) tokens.refresh_token = *credentials->refresh_token;
  auto events = co_await fetch_calendar_events(config, credentials->access_token, window);
  // A token fresh from the provider was refused, so another refresh would not help; the distinct
  // code reports a failed fetch and ends the attempt here.
  if (!events && events.error().code == "access_rejected") co_return std::unexpected(CalendarFetchFailure{"events", 0});
  co_return events;
}

void record_sync_failure(CalendarConnection& connection, const CalendarFetchFailure& failure, Instant now) {
  connection.syncing = false;
  connection.sync_error = failure.code;
  const unsigned earlier = connection.consecutive_failures;
  // The sum is made as unsigned, so 255 + 1 is capped at 255 instead of wrapping to 0 in the
  // one-byte counter.
  connection.consecutive_failures = static_cast<std::uint8_t>(std::min(earlier + 1, 255u));
  // The first failure waits 30 s, the second 60 s, and from the sixth on 30 * 32 = 960 s. A
  // retry_after of 1200 would win over any of these.
  auto back_off = kBackOffBase * (1 << std::min(earlier, 5u));
  connection.next_sync_at = now + std::max<std::chrono::seconds>(back_off, std::chrono::seconds(failure.retry_after));
}

void record_sync_result(CalendarConnection& connection, const EventsResult& outcome, Instant now) {
  connection.syncing = false;
  if (!outcome) {
    record_sync_failure(connection, outcome.error(), now);
    return;
  }
  connection.events = *outcome;
  connection.last_synced_at = core::now_utc();
  connection.sync_error.reset();
  connection.consecutive_failures = 0;
  connection.next_sync_at = now + kSyncInterval;
}

core::Status store_refreshed_tokens(CalendarConnection& connection, const ConnectionTokens& tokens,
                                    const ConfiguredProvider& config, CalendarIntegrations& calendars,
                                    const std::string& account_scope) {
  // The comparison has to come before the assignment below, which makes the two tokens equal. The
  // flag stays set until a save succeeds, so a failed write is repeated at the next sync even
  // without a new rotation.
  if (tokens.refresh_token != connection.refresh_token) connection.refresh_token_unsaved = true;
  connection.refresh_token = tokens.refresh_token;
  connection.access_token = tokens.access_token;
  if (!connection.refresh_token_unsaved) return core::ok();
  auto account = calendar_secret_account(config.kind, account_scope, config.client_id);
  if (!calendars.secrets().save(kCalendarSecretService, account, connection.refresh_token)) {
    return core::fail(std::string(kStorageFailure));
  }
  connection.refresh_token_unsaved = false;
  return core::ok();
}

core::Task<core::Result<core::Json>> sync_calendar_provider(host::AppHandle app,
                                                            std::shared_ptr<CalendarIntegrations> calendars,
                                                            CalendarProvider provider,
                                                            std::optional<std::string> expected_scope, bool forced) {
  auto& slot = calendars->slot(provider);
  if (std::holds_alternative<NotConfigured>(slot.config)) co_return calendar_refusal(kConfigurationFailure);
  if (const auto* invalid = std::get_if<InvalidConfiguration>(&slot.config)) co_return calendar_refusal(invalid->message);
  const ConfiguredProvider config = std::get<ConfiguredProvider>(slot.config);
  // Held to the end of the step. A second caller waits here, then usually finds the next sync not
  // yet due and gets the current view.
  auto sync_guard = co_await slot.sync_lock.lock();

  ConnectionTokens tokens;
  storage::UserId user = 0;
  {
    auto guard = co_await storage::acquire_account_switch_read_guard();
    auto active = storage::active_account_scope();
    if (!active) co_return calendar_refusal("signed_out");
    if (expected_scope && storage::account_scope_for_user(*active) != *expected_scope) co_return calendar_refusal("cancelled");
    // The state is read and marked under the lock this call returns; leaving the block releases it
    // and the account guard before any network traffic.
    auto lock = load_calendar_connection(*calendars, provider, *active);
    if (!lock) co_return calendar_refusal(kStorageFailure);
    auto* connection = std::get_if<CalendarConnection>(&slot.state);
    if (!connection || connection->syncing) co_return view_of(slot.state);
    bool due = calendars->now() >= connection->next_sync_at;
    // Forcing skips the schedule, except after "limited", where the wait recorded for the provider
    // is kept.
    if (!due && (!forced || connection->sync_error == "limited")) co_return view_of(slot.state);
    connection->syncing = true;
    tokens = connection_tokens(*connection);
    user = *active;
  }
  if (app.shell) emit_calendar_changed(*app.shell, provider);

  // Named first: GCC 12 copies a lambda written inside a co_await expression bytewise.
  CalendarIntegrations::Clock clock = [calendars] { return calendars->now(); };
  auto outcome = co_await fetch_events_with_token_refresh(tokens, config, std::nullopt, std::move(clock));

  core::Json view;
  {
    auto guard = co_await storage::acquire_account_switch_read_guard();
    std::unique_lock lock(slot.state_lock);
    // Looked up again because the state may have changed while no lock was held, which would leave
    // the earlier pointer dangling.
    auto* connection = std::get_if<CalendarConnection>(&slot.state);
    if (!connection || connection->connection_id != tokens.connection_id) co_return calendar_refusal("cancelled");
    auto active = storage::active_account_scope();
    if (!active) co_return calendar_refusal("signed_out");
    const std::string scope = storage::account_scope_for_user(*active);
    // The result belongs to the account that was active at the start; after a switch it is
    // dropped, not stored under the new account.
    if ((expected_scope && scope != *expected_scope) || *active != user) co_return calendar_refusal("cancelled");
    // The refresh token is no longer usable, so it leaves the secret store as well. Assigning the
    // new state destroys the connection, and `connection` must not be used after that.
    if (!outcome && outcome.error().code == "expired") {
      (void)calendars->secrets().remove(kCalendarSecretService,
                                        calendar_secret_account(provider, scope, config.client_id));
      slot.state = ReconnectRequired{};
    } else {
      // A failed save replaces even a successful fetch: the new events are not taken over and the
      // back-off applies, while the connection keeps the new tokens in memory.
      if (!store_refreshed_tokens(*connection, tokens, config, *calendars, scope)) {
        outcome = std::unexpected(CalendarFetchFailure{std::string(kStorageFailure), 0});
      }
      record_sync_result(*connection, outcome, calendars->now());
    }
    view = view_of(slot.state);
  }
  if (app.shell) emit_calendar_changed(*app.shell, provider);
  co_return view;
}

bool incognito_on(const host::AppHandle& app) {
  auto incognito = app.states ? app.states->try_state<desktop::IncognitoState>() : nullptr;
  return incognito && incognito->active.load();
}

void spawn_background_calendar_sync(host::AppHandle app, std::shared_ptr<CalendarIntegrations> calendars,
                                    CalendarProvider provider, std::optional<std::string> expected_scope, bool forced,
                                    bool skip_while_incognito) {
  // The lambda captures nothing and takes everything as parameters: those are copied into the
  // coroutine's frame, whereas captures would die with the lambda when this function returns.
  auto task = [](host::AppHandle app, std::shared_ptr<CalendarIntegrations> calendars, CalendarProvider provider,
                 std::optional<std::string> expected_scope, bool forced, bool skip) -> core::Task<void> {
    if (skip && incognito_on(app)) co_return;
    (void)co_await sync_calendar_provider(app, std::move(calendars), provider, std::move(expected_scope), forced);
  };
  host::spawn_for_app(app, task(app, std::move(calendars), provider, std::move(expected_scope), forced,
                                skip_while_incognito));
}

core::Task<void> run_calendar_sync_loop(host::AppHandle app, std::shared_ptr<CalendarIntegrations> calendars,
                                        CalendarProvider provider) {
  auto next_tick = std::chrono::steady_clock::now();
  for (;;) {
    if (!incognito_on(app)) (void)co_await sync_calendar_provider(app, calendars, provider, std::nullopt, false);
    // Counted from the previous tick, not from the end of the step, so the schedule does not
    // drift. A step of 20 s moves the tick from 15 to 30, and the loop sleeps 10 s.
    next_tick += kSyncLoopPeriod;
    auto now = std::chrono::steady_clock::now();
    // Ticks missed while a step ran are skipped, not made up.
    while (next_tick <= now) next_tick += kSyncLoopPeriod;
    co_await core::sleep_for(next_tick - now);
  }
}

}  // namespace quorvil::calendars
