#include "calendars/calendar_integrations.h"

#include <fmt/format.h>

#include "core/ids.h"
#include "core/utc_stamp.h"
#include "platform/secrets/secret_store.h"
#include "shell/shell.h"

namespace quorvil::calendars {

CalendarConnection new_calendar_connection(std::string refresh_token, Instant now) {
  CalendarConnection connection;
  connection.refresh_token = std::move(refresh_token);
  connection.next_sync_at = now;
  connection.connection_id = core::new_uuid();
  return connection;
}

CalendarIntegrations::CalendarIntegrations(CalendarProviderConfig google, CalendarProviderConfig outlook,
                                           std::shared_ptr<platform::SecretStore> secrets, Clock clock)
    : m_secrets(std::move(secrets)), m_clock(std::move(clock)) {
  m_slots[0] = std::make_unique<CalendarProviderSlot>();
  m_slots[0]->config = std::move(google);
  m_slots[1] = std::make_unique<CalendarProviderSlot>();
  m_slots[1]->config = std::move(outlook);
}

std::string calendar_secret_account(CalendarProvider provider, std::string_view account_scope,
                                    std::string_view client_id) {
  return fmt::format("{}_calendar:{}:{}", provider_key(provider), account_scope, client_id);
}

core::Result<std::unique_lock<std::mutex>> load_calendar_connection(CalendarIntegrations& calendars,
                                                                    CalendarProvider provider, storage::UserId user) {
  auto& slot = calendars.slot(provider);
  std::unique_lock lock(slot.state_lock);
  if (!std::holds_alternative<NotLoaded>(slot.state)) return lock;
  const auto* config = std::get_if<ConfiguredProvider>(&slot.config);
  if (!config) return core::fail(std::string(kConfigurationFailure));
  auto account = calendar_secret_account(provider, storage::account_scope_for_user(user), config->client_id);
  auto stored = calendars.secrets().load(kCalendarSecretService, account);
  if (!stored) return core::fail(std::string(kStorageFailure));
  if (!*stored || (*stored)->empty()) {
    slot.state = Disconnected{};
  } else {
    slot.state = new_calendar_connection(std::move(**stored), calendars.now());
  }
  return lock;
}

CalendarConnectionView calendar_connection_view(const StoredConnectionState& state) {
  using Kind = CalendarConnectionView::Kind;
  CalendarConnectionView view;
  if (std::holds_alternative<Connecting>(state)) {
    view.kind = Kind::Connecting;
  } else if (std::holds_alternative<ReconnectRequired>(state)) {
    view.kind = Kind::ReconnectRequired;
  } else if (const auto* connection = std::get_if<CalendarConnection>(&state)) {
    view.kind = Kind::Connected;
    view.connection_id = connection->connection_id;
    view.events = connection->events;
    view.syncing = connection->syncing;
    view.last_synced_at = connection->last_synced_at;
    view.sync_error = connection->sync_error;
  }
  return view;
}

core::Json write_calendar_connection_view(const CalendarConnectionView& view) {
  using Kind = CalendarConnectionView::Kind;
  core::Json out = core::Json::object();
  switch (view.kind) {
    case Kind::Disabled: out["kind"] = "disabled"; break;
    case Kind::InvalidConfiguration: out["kind"] = "invalidConfiguration"; break;
    case Kind::StorageUnavailable: out["kind"] = "storageUnavailable"; break;
    case Kind::Disconnected: out["kind"] = "disconnected"; break;
    case Kind::Connecting: out["kind"] = "connecting"; break;
    case Kind::ReconnectRequired: out["kind"] = "reconnectRequired"; break;
    case Kind::Connected:
      out["kind"] = "connected";
      out["connectionId"] = view.connection_id;
      out["events"] = write_calendar_events(view.events);
      out["syncing"] = view.syncing;
      out["lastSyncedAt"] = view.last_synced_at ? core::Json(core::format_utc_stamp_z(*view.last_synced_at)) : nullptr;
      out["syncError"] = view.sync_error ? core::Json(*view.sync_error) : nullptr;
      break;
  }
  return out;
}

void emit_calendar_changed(shell::Shell& shell, CalendarProvider provider) {
  auto event = fmt::format("{}-calendar:changed", provider_key(provider));
  for (std::string_view label : {"session-calendar", "chatbot", "context-menu"}) {
    if (shell.window_exists(label)) (void)shell.emit_to(label, event, nullptr);
  }
}

void reset_calendar_connection(CalendarProviderSlot& slot) {
  std::lock_guard lock(slot.state_lock);
  if (auto* connecting = std::get_if<Connecting>(&slot.state)) connecting->attempt.cancelled->store(true);
  slot.state = NotLoaded{};
}

}  // namespace quorvil::calendars
