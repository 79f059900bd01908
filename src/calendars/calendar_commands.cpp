/*
 * Answers the front end's calendar commands, each of which first checks the label of the calling
 * window. Commands that depend on the account take the account switch read guard, compare the
 * active account with the one the caller named, and only then touch a provider's slot. The slot's
 * state is shared with connecting and syncing, so it is read and changed under a lock, and that
 * lock is released before any network wait. Where a command does wait on the network, it checks
 * account and connection again afterwards. Change events go out after the state lock has been
 * released.
 */
#include "calendars/calendar_commands.h"

#include <algorithm>

#include "calendars/calendar_connect.h"
#include "calendars/calendar_sync.h"
#include "platform/secrets/secret_store.h"
#include "storage/account_switch_lock.h"

namespace quorvil::calendars {
namespace {

// 3,715,200 seconds is 43 days of 86,400 seconds.
constexpr auto kLongestHistoryRange = std::chrono::seconds(3'715'200);

// Labels are compared exactly, so a window whose label merely starts with a listed name is
// refused.
bool called_from(const host::CallingWindow& window, std::initializer_list<std::string_view> labels) {
  return std::ranges::find(labels, window.label) != labels.end();
}

bool is_calendar_window(const host::CallingWindow& window) { return called_from(window, {"chatbot", "session-calendar"}); }

// The refusal of a provider that is not configured or invalid, none when it is configured.
std::optional<std::string> configuration_refusal(const CalendarProviderSlot& slot) {
  if (std::holds_alternative<NotConfigured>(slot.config)) return std::string(kConfigurationFailure);
  if (const auto* invalid = std::get_if<InvalidConfiguration>(&slot.config)) return invalid->message;
  return std::nullopt;
}

// The signed-in user when it is the account `account_scope` names.
core::Result<storage::UserId> check_account_scope(const std::string& account_scope) {
  // The callers hold the account switch read guard, which keeps the answer true while they act on
  // it. No signed-in user gives "signed_out"; a different user gives "cancelled".
  auto active = storage::active_account_scope();
  if (!active) return core::fail("signed_out");
  if (storage::account_scope_for_user(*active) != account_scope) return core::fail("cancelled");
  return *active;
}

}  // namespace

core::Task<core::Result<std::string>> get_calendar_connection_scope(std::int64_t user_id, host::CallingWindow window) {
  if (!is_calendar_window(window)) co_return core::fail("window");
  // The guard is held until the return, so the scope handed out belongs to the same account that
  // was compared with user_id.
  auto guard = co_await storage::acquire_account_switch_read_guard();
  auto active = storage::active_account_scope();
  if (!active) co_return core::fail("signed_out");
  if (*active != user_id) co_return core::fail("cancelled");
  co_return storage::account_scope_for_user(*active);
}

core::Task<core::Result<bool>> can_offer_calendar_connection(std::int64_t user_id,
                                                             std::shared_ptr<CalendarIntegrations> calendars,
                                                             host::CallingWindow window) {
  if (!called_from(window, {"context-menu"})) co_return core::fail("window");
  auto guard = co_await storage::acquire_account_switch_read_guard();
  auto active = storage::active_account_scope();
  if (!active) co_return core::fail("signed_out");
  if (*active != user_id) co_return core::fail("cancelled");
  // One connected provider rules the offer out, whatever the other's state is. Google disconnected
  // and Outlook connected gives false; Google not configured and Outlook disconnected gives true.
  // A provider that is still connecting neither makes nor blocks the offer.
  bool offer = false;
  for (auto provider : {CalendarProvider::Google, CalendarProvider::Outlook}) {
    if (configuration_refusal(calendars->slot(provider))) continue;
    // The returned lock stays in scope for the rest of the loop pass, which covers the reads of
    // the slot's state. A provider whose connection cannot be loaded is passed over, not reported.
    auto lock = load_calendar_connection(*calendars, provider, *active);
    if (!lock) continue;
    const auto& state = calendars->slot(provider).state;
    if (std::holds_alternative<CalendarConnection>(state)) co_return false;
    if (std::holds_alternative<Disconnected>(state) || std::holds_alternative<ReconnectRequired>(state)) offer = true;
  }
  co_return offer;
}

core::Task<core::Result<core::Json>> get_calendar_integration_preview(std::string account_scope,
                                                                      CalendarProvider provider,
                                                                      std::shared_ptr<CalendarIntegrations> calendars,
                                                                      host::AppHandle app, host::CallingWindow window) {
  using Kind = CalendarConnectionView::Kind;
  if (!is_calendar_window(window)) co_return calendar_refusal("window");
  auto& slot = calendars->slot(provider);
  // Configuration problems are answered as views the window can show, where the connect,
  // disconnect and history commands answer a refusal.
  if (std::holds_alternative<NotConfigured>(slot.config)) co_return write_calendar_connection_view({Kind::Disabled});
  if (std::holds_alternative<InvalidConfiguration>(slot.config)) {
    co_return write_calendar_connection_view({Kind::InvalidConfiguration});
  }
  CalendarConnectionView view;
  // Decided inside the block and acted on after it, so the background sync is not started while
  // this command still holds the guard and the lock.
  bool start_sync = false;
  {
    auto guard = co_await storage::acquire_account_switch_read_guard();
    auto user = check_account_scope(account_scope);
    if (!user) co_return calendar_refusal(user.error().message);
    auto lock = load_calendar_connection(*calendars, provider, *user);
    if (!lock) co_return write_calendar_connection_view({Kind::StorageUnavailable});
    if (const auto* connection = std::get_if<CalendarConnection>(&slot.state)) {
      // A sync starts only if none is running, its time has come (the exact instant counts) and
      // incognito is off.
      start_sync = !connection->syncing && calendars->now() >= connection->next_sync_at && !incognito_on(app);
    }
    // Copied out under the lock, before any sync is started, so the answer shows the state as this
    // command found it.
    view = calendar_connection_view(slot.state);
  }
  if (start_sync) spawn_background_calendar_sync(app, calendars, provider, account_scope, false);
  co_return write_calendar_connection_view(view);
}

core::Task<core::Result<core::Json>> connect_calendar_integration(std::string account_scope, CalendarProvider provider,
                                                                  std::shared_ptr<CalendarIntegrations> calendars,
                                                                  host::AppHandle app, host::CallingWindow window) {
  // The window is checked here because connect_calendar_provider is not told who called. It checks
  // configuration and account itself.
  if (!is_calendar_window(window)) co_return calendar_refusal("window");
  co_return co_await connect_calendar_provider(app, std::move(calendars), provider, std::move(account_scope));
}

core::Task<core::Result<core::Json>> refresh_calendar_integration(std::string account_scope, CalendarProvider provider,
                                                                  std::shared_ptr<CalendarIntegrations> calendars,
                                                                  host::AppHandle app, host::CallingWindow window) {
  if (!is_calendar_window(window)) co_return calendar_refusal("window");
  // Passes true as the last argument, where the sync that a preview starts passes false.
  co_return co_await sync_calendar_provider(app, std::move(calendars), provider, std::move(account_scope), true);
}

core::Task<core::Result<core::Json>> disconnect_calendar_integration(std::string account_scope,
                                                                     CalendarProvider provider,
                                                                     std::shared_ptr<CalendarIntegrations> calendars,
                                                                     host::AppHandle app, host::CallingWindow window) {
  if (!is_calendar_window(window)) co_return calendar_refusal("window");
  auto& slot = calendars->slot(provider);
  if (auto refusal = configuration_refusal(slot)) co_return calendar_refusal(*refusal);
  // The refusal above has ruled out the other two alternatives, so std::get cannot throw here.
  const auto& config = std::get<ConfiguredProvider>(slot.config);
  {
    auto guard = co_await storage::acquire_account_switch_read_guard();
    auto user = check_account_scope(account_scope);
    if (!user) co_return calendar_refusal(user.error().message);
    // A plain mutex, taken only after the last co_await of this block, so it is never held while
    // the coroutine is suspended.
    std::lock_guard lock(slot.state_lock);
    auto account = calendar_secret_account(provider, account_scope, config.client_id);
    // The stored secret goes first. If it cannot be removed, the command stops with the state
    // unchanged and does not claim a disconnect that left the token behind.
    if (!calendars->secrets().remove(kCalendarSecretService, account)) co_return calendar_refusal(kStorageFailure);
    // The flag is shared with the running attempt, which stops on it. It must be raised before the
    // next assignment, which destroys the Connecting value this pointer refers to.
    if (auto* connecting = std::get_if<Connecting>(&slot.state)) connecting->attempt.cancelled->store(true);
    slot.state = Disconnected{};
  }
  if (app.shell) emit_calendar_changed(*app.shell, provider);
  co_return write_calendar_connection_view({CalendarConnectionView::Kind::Disconnected});
}

core::Task<core::Result<core::Json>> list_calendar_integration_history(
    std::string account_scope, CalendarProvider provider, std::string connection_id, std::int64_t range_start,
    std::int64_t range_end, std::shared_ptr<CalendarIntegrations> calendars, host::AppHandle app,
    host::CallingWindow window) {
  // Narrower than the other provider commands: the "chatbot" window may not ask for history.
  if (!called_from(window, {"session-calendar"})) co_return calendar_refusal("window");
  // The clock holds instants of the years 1678 to 2261; milliseconds beyond them are refused.
  constexpr std::int64_t kReachMs = 9'000'000'000'000;
  if (range_start < -kReachMs || range_start > kReachMs || range_end < -kReachMs || range_end > kReachMs) {
    co_return calendar_refusal("range");
  }
  const auto start = core::from_unix_millis(range_start);
  const auto end = core::from_unix_millis(range_end);
  // An empty or reversed range is refused, and the longest length itself is allowed: from 0, an
  // end of 3,715,200,000 ms passes and one millisecond more does not.
  if (end <= start || end - start > kLongestHistoryRange) co_return calendar_refusal("range");
  auto& slot = calendars->slot(provider);
  if (auto refusal = configuration_refusal(slot)) co_return calendar_refusal(*refusal);
  const ConfiguredProvider config = std::get<ConfiguredProvider>(slot.config);
  // Held until the command returns, across the network request too, so history requests for one
  // provider run one after another. It is taken before the account guard and the state lock.
  auto sync_guard = co_await slot.sync_lock.lock();

  // First locked step: check everything and copy out what the request needs, so that neither the
  // account guard nor the state lock is held during the fetch.
  ConnectionTokens tokens;
  storage::UserId user = 0;
  {
    auto guard = co_await storage::acquire_account_switch_read_guard();
    auto checked = check_account_scope(account_scope);
    if (!checked) co_return calendar_refusal(checked.error().message);
    if (incognito_on(app)) co_return calendar_refusal("cancelled");
    std::lock_guard lock(slot.state_lock);
    const auto* connection = std::get_if<CalendarConnection>(&slot.state);
    // The window names the connection it is showing. If that one has since been replaced or
    // dropped, its request is cancelled and not answered from another connection.
    if (!connection || connection->connection_id != connection_id) co_return calendar_refusal("cancelled");
    // While an earlier rate limit still runs, the refusal comes at once and no request is sent.
    if (connection->sync_error == "limited" && calendars->now() < connection->next_sync_at) {
      co_return calendar_refusal("limited");
    }
    tokens = connection_tokens(*connection);
    user = *checked;
  }

  // Named first: GCC 12 copies a lambda written inside a co_await expression bytewise.
  CalendarIntegrations::Clock clock = [calendars] { return calendars->now(); };
  const CalendarEventWindow range{start, end};
  auto outcome = co_await fetch_events_with_token_refresh(tokens, config, range, std::move(clock));

  bool changed = false;
  core::Result<core::Json> answer;
  {
    // Second locked step. A disconnect, a new connection or an account switch may have happened
    // during the fetch, so every check is made again and the state is looked up afresh.
    auto guard = co_await storage::acquire_account_switch_read_guard();
    std::lock_guard lock(slot.state_lock);
    auto* connection = std::get_if<CalendarConnection>(&slot.state);
    if (!connection || connection->connection_id != connection_id) co_return calendar_refusal("cancelled");
    auto checked = check_account_scope(account_scope);
    if (!checked) co_return calendar_refusal(checked.error().message);
    if (*checked != user) co_return calendar_refusal("cancelled");
    // The order of these branches matters. Expired access is dealt with first because there are no
    // tokens worth keeping; in all other cases the tokens are stored before the outcome is looked
    // at, so a token renewed during a fetch that then failed is not lost.
    if (!outcome && outcome.error().code == "expired") {
      (void)calendars->secrets().remove(kCalendarSecretService,
                                        calendar_secret_account(provider, account_scope, config.client_id));
      // This destroys the connection that the pointer above refers to, so connection must not be
      // used after this line.
      slot.state = ReconnectRequired{};
      changed = true;
      answer = calendar_refusal("expired");
    } else if (!store_refreshed_tokens(*connection, tokens, config, *calendars, account_scope)) {
      co_return calendar_refusal(kStorageFailure);
    } else if (incognito_on(app)) {
      // Incognito may have been switched on during the fetch. The events are then dropped, though
      // the tokens have already been stored.
      co_return calendar_refusal("cancelled");
    } else if (!outcome && outcome.error().code == "limited") {
      // Records the limit on the connection, which is what the check before the fetch reads on the
      // next request.
      record_sync_failure(*connection, outcome.error(), calendars->now());
      changed = true;
      answer = calendar_refusal("limited");
    } else if (!outcome) {
      // Other failures are passed on by code without being recorded on the connection, and no
      // change event follows.
      co_return calendar_refusal(outcome.error().code);
    } else {
      answer = write_calendar_events(*outcome);
    }
  }
  // Sent only when the connection's state was altered, not after a plain successful read.
  if (changed && app.shell) emit_calendar_changed(*app.shell, provider);
  co_return answer;
}

}  // namespace quorvil::calendars
