/*
 * Connects a calendar provider through an OAuth sign-in in the user's browser.
 * connect_calendar_provider claims the provider's slot with a Connecting state, lets authorise run
 * the browser round trip and the code exchange without locks, then locks again and installs the
 * connection if the slot still holds its own attempt. The attempt ties the two halves together:
 * its shared flag stops the wait, and comparing it tells this connect from a newer one. Failures
 * come back as short codes, and the slot is released on the way out.
 */
#include "calendars/calendar_connect.h"

#include <fmt/format.h>

#include "calendars/calendar_oauth.h"
#include "calendars/calendar_sync.h"
#include "core/net/url.h"
#include "platform/desktop_open/desktop_open.h"
#include "platform/secrets/secret_store.h"
#include "storage/account_switch_lock.h"

namespace quorvil::calendars {
namespace {

// The first half: the browser's round trip and the code exchange, without any lock.
core::Task<FetchResult<IssuedCredentials>> authorise(std::shared_ptr<CalendarIntegrations> calendars,
                                                     const ConfiguredProvider& config, ConnectAttempt attempt) {
  auto fail_with = [](std::string_view code) { return std::unexpected(CalendarFetchFailure{std::string(code), 0}); };
  // Bound before the address is built, because the redirect address must name the port the
  // listener received.
  auto listener = account::bind_loopback_listener();
  if (!listener) co_return fail_with("callback");
  const std::string redirect_uri = calendar_redirect_uri(config.kind, listener->port());
  auto pkce = new_pkce_values();
  if (!pkce) co_return fail_with("callback");
  const std::string url = calendar_authorization_url(config, redirect_uri, pkce->state, pkce->code_challenge);
  // A configured opener takes the place of the system browser.
  auto opener = calendars->opener ? calendars->opener
                                  : account::BrowserOpener([](const std::string& address) {
                                      return platform::open_in_default_browser(address);
                                    });
  // Captures by copy, so the blocking thread works on its own opener and address.
  auto open_page = [opener, url] { return opener(url); };
  auto opened = co_await core::Runtime::global().run_blocking(std::move(open_page));
  if (!opened) co_return fail_with("browser");
  // The lambda owns the listener and moves it out when it runs, so it is mutable and can be called
  // only once. The cancel flag is shared, which lets a disconnect reach a wait already in
  // progress.
  auto wait = [listener = std::move(*listener), state = pkce->state, cancel = attempt.cancelled,
               limit = calendars->callback_wait]() mutable {
    return account::wait_for_calendar_callback(std::move(listener), state, cancel, limit);
  };
  // The wait can last as long as callback_wait, so it gets a thread of its own and does not occupy
  // one meant for blocking work.
  auto callback = co_await core::Runtime::global().run_on_own_thread(std::move(wait));
  if (!callback.code) co_return fail_with(callback.reason.empty() ? "callback" : callback.reason);
  // A disconnect can arrive just after the browser has answered. Checking again here avoids
  // exchanging the code for a connection nobody wants any more.
  if (attempt.cancelled->load()) co_return fail_with("cancelled");
  // The redirect address must be the same string as in the authorization request, and the verifier
  // must be the one behind the challenge sent there, or the provider refuses the exchange.
  FormPairs pairs{{"code", *callback.code},
                  {"code_verifier", pkce->code_verifier},
                  {"grant_type", "authorization_code"},
                  {"redirect_uri", redirect_uri}};
  auto token = co_await request_oauth_token(config, std::move(pairs), false);
  if (!token) co_return std::unexpected(token.error());
  // A sign-in can succeed without granting calendar access, and such a token is refused here.
  if (!token_grants_calendar_scope(*token, config.kind)) co_return fail_with("scope");
  auto credentials = credentials_from_token(*token, calendars->now());
  if (!credentials) co_return fail_with("exchange");
  // The refresh token is what the caller saves and builds the connection from, so credentials
  // without one are of no use even when the access token works.
  if (!credentials->refresh_token) co_return fail_with("missing_refresh_token");
  co_return std::move(*credentials);
}

// A failed connect leaves nothing behind: its own attempt becomes disconnected, any other
// state (a disconnect's, an account switch's, a newer connect's) stays.
void drop_attempt(CalendarProviderSlot& slot, const ConnectAttempt& attempt) {
  std::lock_guard lock(slot.state_lock);
  if (const auto* connecting = std::get_if<Connecting>(&slot.state); connecting && connecting->attempt == attempt) {
    slot.state = Disconnected{};
  }
}

}  // namespace

std::string calendar_redirect_uri(CalendarProvider provider, std::uint16_t port) {
  return fmt::format("http://{}:{}/", provider == CalendarProvider::Google ? "127.0.0.1" : "localhost", port);
}

std::string calendar_authorization_url(const ConfiguredProvider& config, const std::string& redirect_uri,
                                       const std::string& state, const std::string& code_challenge) {
  std::vector<std::pair<std::string_view, std::string>> pairs{{"client_id", config.client_id},
                                                              {"redirect_uri", redirect_uri},
                                                              {"response_type", "code"},
                                                              {"scope", calendar_scope_parameter(config.kind)},
                                                              {"state", state},
                                                              {"code_challenge", code_challenge},
                                                              {"code_challenge_method", "S256"}};
  if (config.kind == CalendarProvider::Google) {
    // Google issues a refresh token only for offline access, and asking for consent again makes it
    // issue one to a user who has already agreed before.
    pairs.emplace_back("access_type", "offline");
    pairs.emplace_back("prompt", "select_account consent");
  } else {
    // Puts the code in the query string, which the browser sends to the listener; a URL fragment
    // would stay in the browser.
    pairs.emplace_back("response_mode", "query");
    pairs.emplace_back("prompt", "select_account");
  }
  std::string url = config.authorization_endpoint;
  // An endpoint that already has a query is extended with '&'. Otherwise the first pair gets '?'
  // and the later ones '&'.
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : pairs) {
    url.push_back(separator);
    separator = '&';
    // Encoding keeps the space in "select_account consent" and the punctuation of the redirect
    // address from breaking the query.
    url += core::net::form_urlencode(key) + "=" + core::net::form_urlencode(value);
  }
  return url;
}

core::Task<core::Result<core::Json>> connect_calendar_provider(host::AppHandle app,
                                                               std::shared_ptr<CalendarIntegrations> calendars,
                                                               CalendarProvider provider, std::string expected_scope) {
  auto& slot = calendars->slot(provider);
  if (std::holds_alternative<NotConfigured>(slot.config)) co_return calendar_refusal(kConfigurationFailure);
  if (const auto* invalid = std::get_if<InvalidConfiguration>(&slot.config)) co_return calendar_refusal(invalid->message);
  // A copy, which authorise then refers to for as long as the sign-in takes.
  const ConfiguredProvider config = std::get<ConfiguredProvider>(slot.config);
  ConnectAttempt attempt;
  storage::UserId user = 0;
  {
    auto guard = co_await storage::acquire_account_switch_read_guard();
    auto active = storage::active_account_scope();
    if (!active) co_return calendar_refusal("signed_out");
    if (storage::account_scope_for_user(*active) != expected_scope) co_return calendar_refusal("cancelled");
    auto lock = load_calendar_connection(*calendars, provider, *active);
    if (!lock) co_return calendar_refusal(kStorageFailure);
    // Only a slot without a usable connection may start. A connected provider or a sign-in in
    // progress answers "busy", so a second click does not open a second browser page.
    if (!std::holds_alternative<Disconnected>(slot.state) && !std::holds_alternative<ReconnectRequired>(slot.state)) {
      co_return calendar_refusal("busy");
    }
    // Claims the slot before the lock is released. The slot's copy of the attempt shares its
    // cancel flag with the local one.
    slot.state = Connecting{attempt};
    user = *active;
  }

  auto credentials = co_await authorise(calendars, config, attempt);
  if (!credentials) {
    drop_attempt(slot, attempt);
    co_return calendar_refusal(credentials.error().code);
  }

  // Same order as in the disconnect command: the account guard first, then the state lock. Nothing
  // is awaited while the state lock is held.
  auto guard = co_await storage::acquire_account_switch_read_guard();
  std::unique_lock lock(slot.state_lock);
  auto active = storage::active_account_scope();
  const auto* connecting = std::get_if<Connecting>(&slot.state);
  // The sign-in may have taken minutes, so account and slot are judged afresh. After a disconnect
  // and a second connect, the slot holds the newer attempt and this one ends as "cancelled".
  std::string_view refused;
  if (!active) {
    refused = "signed_out";
  } else if (storage::account_scope_for_user(*active) != expected_scope || *active != user || !connecting ||
             !(connecting->attempt == attempt)) {
    refused = "cancelled";
  }
  if (!refused.empty()) {
    // Gives the slot back only if it still holds this attempt; a newer attempt or another state is
    // left alone.
    if (connecting && connecting->attempt == attempt) slot.state = Disconnected{};
    co_return calendar_refusal(refused);
  }
  // Set before saving, so a storage failure leaves the provider disconnected and not stuck in
  // Connecting.
  slot.state = Disconnected{};
  auto account = calendar_secret_account(provider, expected_scope, config.client_id);
  if (!calendars->secrets().save(kCalendarSecretService, account, *credentials->refresh_token)) {
    co_return calendar_refusal(kStorageFailure);
  }
  auto connection = new_calendar_connection(*credentials->refresh_token, calendars->now());
  // Of the two tokens, only the refresh token was saved above. The access token is kept with the
  // connection in memory, together with its expiry.
  connection.access_token = CachedAccessToken{credentials->access_token, credentials->expires_at};
  slot.state = std::move(connection);
  // Read from the slot because connection has been moved from, and while the lock still protects
  // the state.
  auto view = calendar_connection_view(slot.state);
  // Both are released before the event and the background sync, so neither is started with the
  // slot locked.
  lock.unlock();
  guard.unlock();
  if (app.shell) emit_calendar_changed(*app.shell, provider);
  // The first sync runs in the background, so the view returned here is the one taken before it.
  spawn_background_calendar_sync(app, calendars, provider, expected_scope, false);
  co_return write_calendar_connection_view(view);
}

}  // namespace quorvil::calendars
