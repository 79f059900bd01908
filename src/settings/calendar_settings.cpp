#include "settings/calendar_settings.h"

#include "core/log.h"
#include "core/toml_document.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"

namespace quorvil::settings {
namespace generated {
extern const std::string_view kOutlookClientId;
}
namespace {

constexpr std::string_view kCalendarSettingsLog = "quorvil::settings::calendar_settings";

CalendarProviderSettings read_provider(const core::TomlDocument& document, const std::string& provider) {
  CalendarProviderSettings settings;
  if (!document.has({"calendar", provider})) return settings;
  if (!document.is_table({"calendar", provider})) {
    settings.malformed = true;
    return settings;
  }
  std::pair<const char*, std::optional<std::string> CalendarProviderSettings::*> keys[] = {
      {"client_id", &CalendarProviderSettings::client_id},
      {"client_secret", &CalendarProviderSettings::client_secret},
      {"authorization_endpoint", &CalendarProviderSettings::authorization_endpoint},
      {"token_endpoint", &CalendarProviderSettings::token_endpoint},
      {"events_endpoint", &CalendarProviderSettings::events_endpoint}};
  for (auto [key, member] : keys) {
    core::TomlPath path{"calendar", provider, key};
    if (!document.has(path)) continue;
    settings.*member = document.get_string(path);
    if (!(settings.*member)) settings.malformed = true;
  }
  return settings;
}

}  // namespace

std::string_view built_in_outlook_client_id() { return generated::kOutlookClientId; }

std::optional<CalendarSettings> parse_calendar_settings(std::string_view key_file_text) {
  auto document = core::TomlDocument::parse(std::string(key_file_text));
  if (!document) return std::nullopt;
  return CalendarSettings{read_provider(*document, "outlook"), read_provider(*document, "google")};
}

CalendarSettings load_calendar_settings() {
  auto path = api_keys_file_in_use();
  if (!path) return {};
  auto text = read_key_file(*path);
  if (!text) {
    core::log::warn(kCalendarSettingsLog, "calendar settings use the built-in values: the key file cannot be read",
                   {{"error", text.error().message}});
    return {};
  }
  auto settings = parse_calendar_settings(*text);
  if (!settings) {
    core::log::warn(kCalendarSettingsLog, "calendar settings use the built-in values: the key file is not TOML");
    return {};
  }
  return *settings;
}

}  // namespace quorvil::settings
