/*
 * Turns the settings of one provider into one of three states, which the sync tests before it does
 * anything else. The client id decides first whether the provider is configured at all; then the
 * id's form, the endpoints and the HTTP client are checked in turn, and the first failure makes
 * the whole configuration invalid. Settings take precedence over the built-in values, and the
 * endpoint check runs on the result.
 */
#include "calendars/calendar_provider_config.h"

#include <arpa/inet.h>

#include <chrono>

#include "core/ids.h"
#include "core/net/http_client.h"
#include "core/net/url.h"
#include "core/text.h"

namespace quorvil::calendars {
namespace {

struct ProviderDefaults {
  std::string_view authorization_endpoint;
  std::string_view token_endpoint;
  std::string_view events_endpoint;
};

constexpr ProviderDefaults kOutlookDefaults{"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
                                            "https://login.microsoftonline.com/common/oauth2/v2.0/token",
                                            "https://graph.microsoft.com/v1.0/me/calendar/calendarView"};
constexpr ProviderDefaults kGoogleDefaults{"https://accounts.google.com/o/oauth2/v2/auth",
                                           "https://oauth2.googleapis.com/token",
                                           "https://www.googleapis.com/calendar/v3/calendars/primary/events"};

constexpr auto kProviderRequestTimeout = std::chrono::seconds(20);

bool is_loopback_literal(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::optional<std::string> outlook_client_id(std::string_view configured) {
  std::string trimmed(core::trim(configured));
  auto canonical = core::canonical_uuid(trimmed);
  // Lower-casing the input lets upper-case digits pass, while any other difference from the
  // canonical spelling is refused.
  if (!canonical || core::to_lower_ascii(trimmed) != *canonical) return std::nullopt;
  if (*canonical == "00000000-0000-0000-0000-000000000000") return std::nullopt;
  return canonical;
}

}  // namespace

std::string_view provider_key(CalendarProvider provider) {
  return provider == CalendarProvider::Google ? "google" : "outlook";
}

bool is_allowed_calendar_endpoint(std::string_view address) {
  auto url = core::net::parse_url(address);
  if (!url) return false;
  if (url->scheme == "https") return true;
  return url->scheme == "http" && is_loopback_literal(url->host);
}

CalendarProviderConfig make_calendar_provider_config(CalendarProvider provider,
                                                     const settings::CalendarProviderSettings& settings) {
  bool outlook = provider == CalendarProvider::Outlook;
  // A client id present in the settings replaces the built-in one even when it is blank, so a
  // blank entry leaves Outlook unconfigured.
  std::string configured_id =
      settings.client_id ? *settings.client_id : std::string(outlook ? settings::built_in_outlook_client_id() : "");
  // Malformed settings are excluded here so that they are reported as invalid even when no client
  // id could be read.
  if (core::trim(configured_id).empty() && !settings.malformed) return NotConfigured{};
  InvalidConfiguration invalid{std::string(kConfigurationFailure)};
  if (settings.malformed) return invalid;

  ConfiguredProvider config;
  config.kind = provider;
  if (outlook) {
    auto id = outlook_client_id(configured_id);
    if (!id) return invalid;
    // A public client: no secret is ever sent for Outlook.
    config.client_id = *id;
  } else {
    config.client_id = std::string(core::trim(configured_id));
    config.client_secret = settings.client_secret;
  }
  const ProviderDefaults& defaults = outlook ? kOutlookDefaults : kGoogleDefaults;
  config.authorization_endpoint = settings.authorization_endpoint.value_or(std::string(defaults.authorization_endpoint));
  config.token_endpoint = settings.token_endpoint.value_or(std::string(defaults.token_endpoint));
  config.events_endpoint = settings.events_endpoint.value_or(std::string(defaults.events_endpoint));
  // Defaults and overrides are checked alike, and one refused endpoint is enough to reject the
  // provider.
  for (const auto* endpoint : {&config.authorization_endpoint, &config.token_endpoint, &config.events_endpoint}) {
    if (!is_allowed_calendar_endpoint(*endpoint)) return invalid;
  }
  core::net::HttpClientOptions options;
  options.timeout = kProviderRequestTimeout;
  // A redirect would lead to an address that has not passed is_allowed_calendar_endpoint, with
  // tokens or the secret in the request.
  options.max_redirects = 0;
  auto client = core::net::HttpClient::build(options);
  if (!client) return invalid;
  // The client is held by shared pointer, so the copy of the configuration that each sync step
  // takes uses the same client.
  config.api_client = *client;
  return config;
}

}  // namespace quorvil::calendars
