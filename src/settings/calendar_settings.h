// The calendar providers' settings: the Outlook client id the program is built with, and the
// key file's tables [calendar.outlook] and [calendar.google] that replace the built-in values
// key by key (client_id, Google's client_secret, authorization_endpoint, token_endpoint,
// events_endpoint).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::settings {

struct CalendarProviderSettings {
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<std::string> authorization_endpoint;
  std::optional<std::string> token_endpoint;
  std::optional<std::string> events_endpoint;
  // A key of the table holds something other than text.
  bool malformed = false;
};

struct CalendarSettings {
  CalendarProviderSettings outlook;
  CalendarProviderSettings google;
};

// The Outlook application (client) id of the build's own registration; empty when the build
// has none.
std::string_view built_in_outlook_client_id();

// Read once at start: the key file in use (load_api_keys_config's file); the built-in values
// when there is no key file or it cannot be read.
CalendarSettings load_calendar_settings();
// The same from the text of a key file; nullopt when it is not TOML.
std::optional<CalendarSettings> parse_calendar_settings(std::string_view key_file_text);

}  // namespace quorvil::settings
