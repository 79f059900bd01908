#include "account/token_store.h"

#include "core/text.h"

namespace quorvil::account {

core::Result<std::optional<std::string>> UserKeychainTokenStore::load() const {
  auto stored = m_secrets->load(m_service, kTokenAccount);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored || (*stored)->empty()) return std::optional<std::string>{};
  if (!core::is_valid_utf8(**stored)) return core::fail(std::string(kTokenNotUtf8));
  return stored;
}

core::Status UserKeychainTokenStore::save(std::string_view token) const {
  if (token.empty()) return core::fail(std::string(kEmptyToken));
  return m_secrets->save(m_service, kTokenAccount, token);
}

core::Status UserKeychainTokenStore::remove() const {
  if (auto removed = m_secrets->remove(m_service, kTokenAccount); !removed) return removed;
  auto again = m_secrets->load(m_service, kTokenAccount);
  if (!again) return std::unexpected(again.error());
  if (*again && !(*again)->empty()) return core::fail(std::string(kDeleteNotConfirmed));
  return core::ok();
}

}  // namespace quorvil::account
