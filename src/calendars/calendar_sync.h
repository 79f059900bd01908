// Keeping a connected calendar current: the sync step (token refresh when needed, the fetch,
// the bookkeeping with its back-off), the background syncs other commands start and the loop
// of each configured provider, every 15 seconds.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "calendars/calendar_fetch.h"
#include "calendars/calendar_integrations.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::calendars {

inline constexpr auto kSyncLoopPeriod = std::chrono::seconds(15);
inline constexpr auto kAccessTokenMargin = std::chrono::seconds(60);
inline constexpr auto kSyncInterval = std::chrono::seconds(300);
inline constexpr auto kBackOffBase = std::chrono::seconds(30);

// What the sync copies out of the connection before it lets go of the locks.
struct ConnectionTokens {
  std::string refresh_token;
  std::optional<CachedAccessToken> access_token;
  std::string connection_id;
};

ConnectionTokens connection_tokens(const CalendarConnection& connection);

// The fetch with the cached access token while it has more than 60 s left; otherwise, or
// when that token is refused, one refresh and one more fetch. The refreshed tokens land in
// `tokens`.
core::Task<FetchResult<std::vector<CalendarEvent>>> fetch_events_with_token_refresh(
    ConnectionTokens& tokens, const ConfiguredProvider& config, std::optional<CalendarEventWindow> window,
    CalendarIntegrations::Clock clock);

// Success: the events, now, no error, next sync in 300 s. Failure: its code, the count of
// failures (saturating at 255), the next try after 30 s doubled per earlier failure (at most
// 960 s) or the provider's delay when longer; the last good events stay.
void record_sync_result(CalendarConnection& connection, const FetchResult<std::vector<CalendarEvent>>& outcome,
                        Instant now);
void record_sync_failure(CalendarConnection& connection, const CalendarFetchFailure& failure, Instant now);

// Takes the copy's tokens into the connection and writes a rotated refresh token to the
// secret store; "storage" when that write fails (tried again at the next sync).
core::Status store_refreshed_tokens(CalendarConnection& connection, const ConnectionTokens& tokens,
                                    const ConfiguredProvider& config, CalendarIntegrations& calendars,
                                    const std::string& account_scope);

// One sync step; the view, or "configuration", "signed_out", "cancelled", "storage". Fetch
// failures are answered inside the view.
core::Task<core::Result<core::Json>> sync_calendar_provider(host::AppHandle app,
                                                            std::shared_ptr<CalendarIntegrations> calendars,
                                                            CalendarProvider provider,
                                                            std::optional<std::string> expected_scope, bool forced);

// One sync step as a task of its own, its answer dropped; with `skip_while_incognito` it does
// nothing when incognito mode is on as it begins.
void spawn_background_calendar_sync(host::AppHandle app, std::shared_ptr<CalendarIntegrations> calendars,
                                    CalendarProvider provider, std::optional<std::string> expected_scope, bool forced,
                                    bool skip_while_incognito = false);

// Never ends: a sync step (not forced) every 15 s, the first at once, missed ticks skipped;
// nothing at all while incognito mode is on.
core::Task<void> run_calendar_sync_loop(host::AppHandle app, std::shared_ptr<CalendarIntegrations> calendars,
                                        CalendarProvider provider);

// Whether incognito mode is on (false when the application has no incognito state).
bool incognito_on(const host::AppHandle& app);

}  // namespace quorvil::calendars
