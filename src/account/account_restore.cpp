#include "account/account_restore.h"

#include <cstdio>
#include <fmt/format.h>

#include "core/log.h"
#include "diagnostics/console_trace.h"
#include "platform/secrets/linux/secret_service_store.h"

namespace quorvil::account {
namespace {

constexpr std::string_view kTarget = "quorvil::app::account_restore";

}  // namespace

std::shared_ptr<account::TokenStore> choose_token_store(const std::filesystem::path& data_folder) {
  std::shared_ptr<platform::SecretStore> secrets = platform::open_secret_store(data_folder / "secrets.json");
  core::log::info(kTarget, "sign-in token store chosen", {{"backend", secrets->backend_name()}});
  return std::make_shared<account::TokenStore>(std::move(secrets));
}

void migrate_keychain_token(platform::SecretStore& secrets) {
  auto current = secrets.load(account::kTokenService, account::kTokenAccount);
  if (!current || *current) return;
  auto earlier = secrets.load(account::kEarlierTokenService, account::kTokenAccount);
  if (!earlier || !*earlier) return;
  if (!secrets.save(account::kTokenService, account::kTokenAccount, **earlier)) return;
  (void)secrets.remove(account::kEarlierTokenService, account::kTokenAccount);
  core::log::info(kTarget, fmt::format("keyring: migrated desktop login token from {} to {}",
                                       account::kEarlierTokenService, account::kTokenService));
}

AccountRestore restore_account(const account::TokenStore& store, const settings::AuthRuntimeConfig& settings_config) {
  AccountRestore result{settings_config, false};
  if (auto token = store.load(); token && *token) {
    diagnostics::trace_line("[auth] restored signed-in auth state from keyring at startup", core::log::Level::Info);
    result.effective = settings::AuthRuntimeConfig{settings::RoutingMode::VelterandServer, settings::CredentialSource::DesktopLoginToken};
  }
  const bool server_with_login =
      settings_config.routing_mode == settings::RoutingMode::VelterandServer &&
      settings_config.credential_source == settings::CredentialSource::DesktopLoginToken;
  auto again = store.load();
  if (!again) {
    result.use_local_scope = !server_with_login;
  } else {
    result.use_local_scope = settings_config.routing_mode == settings::RoutingMode::LocalDirect ||
                             (!*again && settings_config.credential_source == settings::CredentialSource::ConfigToken);
  }
  return result;
}

}  // namespace quorvil::account
