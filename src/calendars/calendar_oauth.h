// The providers' OAuth 2.0 token endpoint as the calendars use it: the request (a code
// exchange or a refresh), the reply and its checks, the scope each provider is asked for, and
// the PKCE values of one sign-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendars/calendar_fetch.h"
#include "calendars/calendar_integrations.h"

namespace quorvil::calendars {

inline constexpr std::string_view kGoogleCalendarScope = "https://www.googleapis.com/auth/calendar.events.owned.readonly";
inline constexpr std::string_view kOutlookCalendarScope = "https://graph.microsoft.com/Calendars.Read";

// What the authorisation asks for: Google's scope alone, Outlook's with offline_access.
std::string calendar_scope_parameter(CalendarProvider provider);

struct OAuthToken {
  std::string access_token;
  std::uint64_t expires_in = 0;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};

struct IssuedCredentials {
  std::string access_token;
  Instant expires_at;
  std::optional<std::string> refresh_token;
};

// A JSON object with a text access_token and a whole expires_in; no key twice.
std::optional<OAuthToken> read_oauth_token(std::string_view body);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// POSTs the caller's pairs, then client_id, Outlook's scope and a configured secret, as a form.
// No answer: "network"; 2xx: the token or "exchange"; otherwise classified with "exchange",
// and a refresh refused with 400 invalid_grant, consent_required or interaction_required is
// "expired".
core::Task<FetchResult<OAuthToken>> request_oauth_token(const ConfiguredProvider& config, FormPairs pairs,
                                                        bool is_refresh);

// One word of the granted scopes is the provider's calendar scope (for Outlook also the short
// "Calendars.Read"); false without a scope list.
bool token_grants_calendar_scope(const OAuthToken& token, CalendarProvider provider);

// A non-empty access token and a non-zero lifetime, else "exchange"; an empty refresh token
// counts as none.
FetchResult<IssuedCredentials> credentials_from_token(const OAuthToken& token, Instant now);

struct PkceValues {
  std::string state;          // 32 lower-case hexadecimal digits
  std::string code_verifier;  // 64 of them
  std::string code_challenge; // base64url of its SHA-256, unpadded
};
core::Result<PkceValues> new_pkce_values();

}  // namespace quorvil::calendars
