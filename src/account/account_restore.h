// The account steps of the start: where the sign-in token is kept, moving a token an
// earlier release stored under its own service name, restoring the signed-in state, and
// falling back to the local storage scope when no signed-in account is expected.
#pragma once

#include <filesystem>
#include <memory>

#include "account/token_store.h"
#include "settings/settings_types.h"

namespace quorvil::account {

// The Secret Service when one answers, else the private file "secrets.json" in `data_folder`.
std::shared_ptr<account::TokenStore> choose_token_store(const std::filesystem::path& data_folder);

// Moves the token from the earlier service to the current one when only the earlier one
// holds it; errors of the store only end the migration.
void migrate_keychain_token(platform::SecretStore& secrets);

struct AccountRestore {
  settings::AuthRuntimeConfig effective;  // what AuthConfigState holds
  bool use_local_scope = false;  // the storage scope "u0"
};

// A stored token makes the effective routing velterand_server with desktop_login_token.
// The local scope is decided from the settings' routing (not the effective one).
AccountRestore restore_account(const account::TokenStore& store, const settings::AuthRuntimeConfig& settings_config);

}  // namespace quorvil::account
