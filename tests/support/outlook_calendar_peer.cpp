/*
 * Writes a one-event script, starts the calendar peer on it, and builds integrations whose Outlook
 * endpoints carry the peer's port, which is known only once it runs. The connection is then put
 * straight into the Outlook slot, with no sign-in step. Both parts are returned together because
 * the endpoints are of use only while the peer lives.
 */
#include "support/outlook_calendar_peer.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <utility>

#include <fmt/chrono.h>

#include "calendars/calendar_provider_config.h"
#include "core/json.h"

namespace quorvil::testing {
namespace {

core::Json outlook_time(core::SystemTime at) {
  // Flooring to whole seconds keeps the format from printing a fraction of its own before the
  // fixed one: 09:30:05.7 becomes "09:30:05.0000000".
  return core::Json{{"dateTime", fmt::format("{:%FT%T}.0000000", std::chrono::floor<std::chrono::seconds>(at))},
                    {"timeZone", "UTC"}};
}

}  // namespace

core::Result<OutlookCalendarPeer> serve_outlook_event(const std::filesystem::path& scripts, const OutlookEvent& event,
                                                      std::shared_ptr<platform::SecretStore> secrets) {
  const core::Json served = {{"id", event.id},           {"subject", event.subject},
                             {"isAllDay", false},        {"isCancelled", false},
                             {"attendees", core::Json::array()}, {"start", outlook_time(event.start)},
                             {"end", outlook_time(event.end)}};
  const auto script = scripts / "calendar-script.json";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the peer starts.
  std::ofstream(script) << core::Json{{"outlook_events", {{{"json", {{"value", {served}}}}}}}}.dump();
  auto peer = PeerProcess::start("calendar_peer.py", {"--script", script.string()});
  if (!peer) return std::unexpected(peer.error());
  settings::CalendarProviderSettings outlook;
  outlook.client_id = "0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9";
  outlook.authorization_endpoint = peer->url("/outlook/authorize");
  outlook.token_endpoint = peer->url("/outlook/token");
  outlook.events_endpoint = peer->url("/outlook/events");
  auto integrations = std::make_shared<calendars::CalendarIntegrations>(
      calendars::NotConfigured{}, calendars::make_calendar_provider_config(calendars::CalendarProvider::Outlook, outlook),
      std::move(secrets));
  auto& slot = integrations->slot(calendars::CalendarProvider::Outlook);
  // Held until return, so the slot's state is replaced under its lock.
  std::lock_guard lock(slot.state_lock);
  auto connection = calendars::new_calendar_connection("refresh-1", integrations->now());
  connection.access_token = calendars::CachedAccessToken{"scripted", integrations->now() + std::chrono::hours(1)};
  slot.state = std::move(connection);
  return OutlookCalendarPeer{std::move(*peer), std::move(integrations)};
}

}  // namespace quorvil::testing
