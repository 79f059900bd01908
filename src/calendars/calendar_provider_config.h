// Each calendar provider's fixed configuration, made once at start from the build's Outlook
// client id and the key file's calendar tables: not configured, invalid ("configuration"), or
// the client id, the endpoints, an optional client secret and the provider's own HTTP client
// (20 s, no redirects).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "detection/meeting_detection.h"
#include "settings/calendar_settings.h"

namespace quorvil::core::net {
class HttpClient;
}

namespace quorvil::calendars {

using detection::CalendarProvider;

inline constexpr std::string_view kConfigurationFailure = "configuration";

struct NotConfigured {};
struct InvalidConfiguration {
  std::string message;
};

struct ConfiguredProvider {
  CalendarProvider kind = CalendarProvider::Google;
  std::string client_id;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string events_endpoint;
  std::optional<std::string> client_secret;
  std::shared_ptr<core::net::HttpClient> api_client;
};

using CalendarProviderConfig = std::variant<NotConfigured, InvalidConfiguration, ConfiguredProvider>;

// "google" or "outlook", as commands and events name them.
std::string_view provider_key(CalendarProvider provider);

// The built-in values replaced by those `settings` names. Outlook's client id (trimmed; empty:
// not configured) must be a UUID other than the nil one written in its canonical form, and is
// kept in lower case; Google is configured only by a client id of the key file. Every
// endpoint must be https, or http to a loopback IP address (127.0.0.0/8, [::1]), never a name.
CalendarProviderConfig make_calendar_provider_config(CalendarProvider provider,
                                                     const settings::CalendarProviderSettings& settings);

// Whether calendar data and secrets may be sent to this address.
bool is_allowed_calendar_endpoint(std::string_view address);

}  // namespace quorvil::calendars
