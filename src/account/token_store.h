// The sign-in token of the desktop application: one secret of the account
// "desktop_login_token" in the platform's secret store (the Secret Service, else a private
// 0600 file), under the product's service name.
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

inline constexpr std::string_view kEmptyToken = "token must not be empty";
inline constexpr std::string_view kTokenNotUtf8 = "Desktop login token is not valid UTF-8";
inline constexpr std::string_view kDeleteNotConfirmed = "Desktop login token deletion was not confirmed";

// The store of the user's own secret store. Shared between the account state's tasks: every
// operation may run on any thread, and every read goes to the secret store (no copy is kept).
class UserKeychainTokenStore {
 public:
  UserKeychainTokenStore(std::shared_ptr<platform::SecretStore> secrets, std::string service = std::string(kTokenService))
      : m_secrets(std::move(secrets)), m_service(std::move(service)) {}

  // The token, nullopt when none (or an empty one) is stored, or the store's error.
  core::Result<std::optional<std::string>> load() const;
  // An empty token is refused and nothing is written.
  core::Status save(std::string_view token) const;
  // Removes the token and reads again to confirm it is gone; no token is no error.
  core::Status remove() const;

  const std::string& service() const { return m_service; }
  platform::SecretStore& secrets() const { return *m_secrets; }
  const std::shared_ptr<platform::SecretStore>& shared_secrets() const { return m_secrets; }

 private:
  std::shared_ptr<platform::SecretStore> m_secrets;
  std::string m_service;
};

using TokenStore = UserKeychainTokenStore;

}  // namespace quorvil::account
