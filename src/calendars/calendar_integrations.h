// The two calendar provider slots, Google first, Outlook second: each provider's fixed
// configuration and the state of the signed-in account's connection to it. Only the refresh
// token is kept, in the secret store, one item per provider, account scope and client id;
// everything else lives here and is rebuilt by syncing after every start or account switch.
// Lock order: a slot's sync lock, the read side of the account-switch lock, its state lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/desktop_login.h"
#include "account/loopback.h"
#include "calendars/calendar_event.h"
#include "calendars/calendar_provider_config.h"
#include "core/async_lock.h"
#include "core/error.h"
#include "storage/account_scope.h"

namespace quorvil::platform {
class SecretStore;
}
namespace quorvil::shell {
class Shell;
}

namespace quorvil::calendars {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kStorageFailure = "storage";
// The secret store's service of every calendar item, the sign-in token's own.
inline constexpr std::string_view kCalendarSecretService = "com.quorvil.desktop";

// A command's or a step's failure: its code as the message.
inline core::Result<core::Json> calendar_refusal(std::string_view code) { return core::fail(std::string(code)); }

// One connect under way; a disconnect or an account switch sets `cancelled`.
struct ConnectAttempt {
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  bool operator==(const ConnectAttempt& other) const { return cancelled == other.cancelled; }
};

struct CachedAccessToken {
  std::string access_token;
  Instant expires_at;
};

struct CalendarConnection {
  std::string refresh_token;
  std::vector<CalendarEvent> events;
  std::optional<CachedAccessToken> access_token;
  Instant next_sync_at;
  // Names this connection in memory only: drawn anew on every load and every connect.
  std::string connection_id;
  std::optional<std::string> sync_error;
  std::optional<core::SystemTime> last_synced_at;
  bool refresh_token_unsaved = false;
  bool syncing = false;
  std::uint8_t consecutive_failures = 0;
};

struct NotLoaded {};
struct Disconnected {};
struct Connecting {
  ConnectAttempt attempt;
};
struct ReconnectRequired {};

using StoredConnectionState = std::variant<NotLoaded, Disconnected, Connecting, CalendarConnection, ReconnectRequired>;

// A new connection of a refresh token: no events, due at `now`, a new connection id.
CalendarConnection new_calendar_connection(std::string refresh_token, Instant now);

struct CalendarProviderSlot {
  CalendarProviderConfig config;
  std::mutex state_lock;
  StoredConnectionState state;
  core::AsyncMutex sync_lock;
};

// What the front end is shown of one provider.
struct CalendarConnectionView {
  enum class Kind { Disabled, InvalidConfiguration, StorageUnavailable, Disconnected, Connecting, ReconnectRequired, Connected };
  Kind kind = Kind::Disconnected;
  // Connected only.
  std::string connection_id;
  std::vector<CalendarEvent> events;
  bool syncing = false;
  std::optional<core::SystemTime> last_synced_at;
  std::optional<std::string> sync_error;
};

class CalendarIntegrations {
 public:
  using Clock = std::function<Instant()>;
  CalendarIntegrations(CalendarProviderConfig google, CalendarProviderConfig outlook,
                       std::shared_ptr<platform::SecretStore> secrets, Clock clock = std::chrono::steady_clock::now);

  CalendarProviderSlot& slot(CalendarProvider provider) { return *m_slots[static_cast<std::size_t>(provider)]; }
  platform::SecretStore& secrets() const { return *m_secrets; }
  Instant now() const { return m_clock(); }

  // How long a sign-in waits for the browser's return, and how the page is opened (empty:
  // the default browser); tests shorten and replace them.
  std::chrono::milliseconds callback_wait = account::kCalendarCallbackWait;
  account::BrowserOpener opener;

 private:
  std::array<std::unique_ptr<CalendarProviderSlot>, 2> m_slots;
  std::shared_ptr<platform::SecretStore> m_secrets;
  Clock m_clock;
};

// "outlook_calendar:<scope>:<client id>" (or "google_calendar:...").
std::string calendar_secret_account(CalendarProvider provider, std::string_view account_scope, std::string_view client_id);

// The slot's state lock, held, after a first read of the secret store when the state is not
// loaded yet: no item (or an empty one) is disconnected, a token a new connection. A store
// that cannot be read answers "storage" and leaves the state not loaded, to be read again.
core::Result<std::unique_lock<std::mutex>> load_calendar_connection(CalendarIntegrations& calendars,
                                                                    CalendarProvider provider, storage::UserId user);

// A copy of the stored state for the front end, events included; take it under the lock.
CalendarConnectionView calendar_connection_view(const StoredConnectionState& state);
core::Json write_calendar_connection_view(const CalendarConnectionView& view);

// "google-calendar:changed" or "outlook-calendar:changed" with a null payload to the
// windows "session-calendar", "chatbot" and "context-menu" in that order, when they exist.
void emit_calendar_changed(shell::Shell& shell, CalendarProvider provider);

// A pending connect is cancelled; the slot is not loaded again (the account switch, Google
// then Outlook, before the new account is active).
void reset_calendar_connection(CalendarProviderSlot& slot);

}  // namespace quorvil::calendars
