/*
 * Gathers the server address and the stored token, stopping at the first that can't be had; the
 * address comes first, so its error hides a missing sign-in.
 */
#include "account/server_credentials.h"

#include "account/auth_state.h"
#include "settings/api_keys_config.h"

namespace quorvil::account {

core::Result<ServerCredentials> resolve_server_credentials(const host::AppHandle& app) {
  auto base = settings::resolve_server_base_url();
  if (!base) return std::unexpected(base.error());
  auto auth = app.states ? app.states->try_state<account::AuthState>() : nullptr;
  if (!auth || !auth->token_store) return core::fail("no desktop sign-in token is stored");
  auto token = auth->token_store->load();
  if (!token) return std::unexpected(token.error());
  // An empty token counts as none.
  if (!*token || (*token)->empty()) return core::fail("no desktop sign-in token is stored");
  return ServerCredentials{*base, **token};
}

}  // namespace quorvil::account
