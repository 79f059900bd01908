// A calendar connected through the browser: the OAuth authorisation-code flow of a native
// application with PKCE (S256), the provider's redirect caught on a loopback listener of
// our own, the code exchanged for tokens and the refresh token kept in the secret store.
#pragma once

#include <memory>
#include <string>

#include "calendars/calendar_integrations.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::calendars {

// The authorisation address: the endpoint with client_id, redirect_uri, response_type,
// scope, state, code_challenge, code_challenge_method, then Google's access_type and prompt
// or Outlook's response_mode and prompt.
std::string calendar_authorization_url(const ConfiguredProvider& config, const std::string& redirect_uri,
                                       const std::string& state, const std::string& code_challenge);
// http://127.0.0.1:<port>/ for Google, http://localhost:<port>/ for Outlook.
std::string calendar_redirect_uri(CalendarProvider provider, std::uint16_t port);

// The connected view of the new connection, or the failure code as the error's message:
// "configuration", "signed_out", "cancelled", "storage", "busy", "callback", "browser",
// "timeout", "denied", "network", "limited", "exchange", "scope", "missing_refresh_token".
// A failure after the slot became connecting puts it back to disconnected while it still
// holds this attempt.
core::Task<core::Result<core::Json>> connect_calendar_provider(host::AppHandle app,
                                                               std::shared_ptr<CalendarIntegrations> calendars,
                                                               CalendarProvider provider, std::string expected_scope);

}  // namespace quorvil::calendars
