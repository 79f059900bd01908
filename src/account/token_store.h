// The sign-in token of the desktop application: one secret of the account
// "desktop_login_token" in the platform's secret store, under the product's service name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/secrets/secret_store.h"

namespace quorvil::account {

inline constexpr std::string_view kTokenAccount = "desktop_login_token";
// The service the token is kept under, and the one an earlier release of the product used.
inline constexpr std::string_view kTokenService = "com.quorvil.desktop";
inline constexpr std::string_view kEarlierTokenService = "com.velterand.desktop";

// Shared between the account state's tasks: every operation may run on any thread.
class TokenStore {
 public:
  TokenStore(std::shared_ptr<platform::SecretStore> secrets, std::string service = std::string(kTokenService))
      : m_secrets(std::move(secrets)), m_service(std::move(service)) {}

  // The token, nullopt when none is stored, or the store's error.
  core::Result<std::optional<std::string>> load() const { return m_secrets->load(m_service, kTokenAccount); }
  core::Status save(std::string_view token) const { return m_secrets->save(m_service, kTokenAccount, token); }
  core::Status remove() const { return m_secrets->remove(m_service, kTokenAccount); }

  const std::string& service() const { return m_service; }
  platform::SecretStore& secrets() const { return *m_secrets; }

 private:
  std::shared_ptr<platform::SecretStore> m_secrets;
  std::string m_service;
};

}  // namespace quorvil::account
