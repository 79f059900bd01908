/*
 * Builds the form a provider's token endpoint expects, sends it, and turns the reply into a token
 * or a failure code. A reply is handled in stages: request_oauth_token sends the form and parses
 * the answer with read_oauth_token, then the caller checks the scope with
 * token_grants_calendar_scope and has credentials_from_token turn the lifetime into an expiry
 * instant. The functions share no state, so keeping that order is up to the caller.
 * new_pkce_values stands apart and makes the random values of a sign-in.
 */
#include "calendars/calendar_oauth.h"

#include <sstream>

#include "core/base64url.h"
#include "core/ids.h"
#include "core/json_strict.h"
#include "core/net/url.h"
#include "core/sha256.h"

namespace quorvil::calendars {
namespace {

// Gives the "error" text of a refused request. A body that is not a JSON object, or has no text
// under that key, gives nothing, which compares unequal to every code the caller tests.
std::optional<std::string> token_rejection(std::string_view body) {
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto error = parsed->find("error");
  if (error == parsed->end() || !error->is_string()) return std::nullopt;
  return error->get<std::string>();
}

}  // namespace

std::string calendar_scope_parameter(CalendarProvider provider) {
  if (provider == CalendarProvider::Google) return std::string(kGoogleCalendarScope);
  return std::string(kOutlookCalendarScope) + " offline_access";
}

std::optional<OAuthToken> read_oauth_token(std::string_view body) {
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  OAuthToken token;
  auto access = parsed->find("access_token");
  auto expires = parsed->find("expires_in");
  if (access == parsed->end() || !access->is_string()) return std::nullopt;
  // A negative, fractional or quoted number is refused here, so the value goes into the unsigned
  // field unchanged.
  if (expires == parsed->end() || !expires->is_number_unsigned()) return std::nullopt;
  token.access_token = access->get<std::string>();
  token.expires_in = expires->get<std::uint64_t>();
  // Absent or null leaves the field unset, while any other type, such as a number, rejects the
  // whole reply.
  for (auto [key, member] : {std::pair{"refresh_token", &OAuthToken::refresh_token}, std::pair{"scope", &OAuthToken::scope}}) {
    auto found = parsed->find(key);
    if (found == parsed->end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    token.*member = found->get<std::string>();
  }
  return token;
}

core::Task<FetchResult<OAuthToken>> request_oauth_token(const ConfiguredProvider& config, FormPairs pairs,
                                                        bool is_refresh) {
  pairs.emplace_back("client_id", config.client_id);
  if (config.kind == CalendarProvider::Outlook) pairs.emplace_back("scope", calendar_scope_parameter(config.kind));
  if (config.client_secret) pairs.emplace_back("client_secret", *config.client_secret);
  std::string body;
  for (const auto& [key, value] : pairs) {
    if (!body.empty()) body.push_back('&');
    body += core::net::form_urlencode(key) + "=" + core::net::form_urlencode(value);
  }
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = config.token_endpoint;
  request.header("Content-Type", "application/x-www-form-urlencoded");
  request.body = std::move(body);
  auto response = co_await config.api_client->send(std::move(request));
  if (!response) co_return std::unexpected(fetch_failure("network"));
  if (response->success()) {
    auto token = read_oauth_token(response->body);
    if (!token) co_return std::unexpected(fetch_failure("exchange"));
    co_return std::move(*token);
  }
  auto classified = classify_http_failure(*response, "exchange");
  // The sync answers "expired" by dropping the stored refresh token and requiring a reconnect, so
  // these errors get that code for a refresh alone; a code exchange keeps its ordinary
  // classification.
  if (response->status == 400 && is_refresh) {
    auto error = token_rejection(response->body);
    if (error == "invalid_grant" || error == "consent_required" || error == "interaction_required") {
      classified = fetch_failure("expired");
    }
  }
  co_return std::unexpected(classified);
}

bool token_grants_calendar_scope(const OAuthToken& token, CalendarProvider provider) {
  if (!token.scope) return false;
  // Whole words are compared, so "Calendars.ReadWrite" does not pass for "Calendars.Read".
  std::istringstream words(*token.scope);
  std::string word;
  while (words >> word) {
    if (provider == CalendarProvider::Google && word == kGoogleCalendarScope) return true;
    if (provider == CalendarProvider::Outlook && (word == kOutlookCalendarScope || word == "Calendars.Read")) return true;
  }
  return false;
}

FetchResult<IssuedCredentials> credentials_from_token(const OAuthToken& token, Instant now) {
  // The clock counts nanoseconds; a lifetime beyond its end is an overflow.
  auto room = std::chrono::duration_cast<std::chrono::seconds>(Instant::max() - now).count();
  // The bound is tested while the lifetime is still unsigned; only then can it become a signed
  // duration and be added to `now` without passing the clock's end.
  if (token.access_token.empty() || token.expires_in == 0 || token.expires_in >= static_cast<std::uint64_t>(room)) {
    return std::unexpected(fetch_failure("exchange"));
  }
  IssuedCredentials credentials{token.access_token, now + std::chrono::seconds(token.expires_in), std::nullopt};
  if (token.refresh_token && !token.refresh_token->empty()) credentials.refresh_token = token.refresh_token;
  return credentials;
}

core::Result<PkceValues> new_pkce_values() {
  PkceValues values;
  values.state = QV_TRY(core::new_entropy_uuid_hex());
  values.code_verifier = QV_TRY(core::new_entropy_uuid_hex());
  // Two 32-digit values give 64 characters, within the 43 to 128 that PKCE allows.
  values.code_verifier += QV_TRY(core::new_entropy_uuid_hex());
  // The hash covers the 64 characters as text, not the bytes they spell; its 32 bytes become 43
  // base64url characters.
  auto digest = core::sha256(values.code_verifier);
  values.code_challenge =
      core::base64url_encode_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return values;
}

}  // namespace quorvil::calendars
