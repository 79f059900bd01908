/*
 * Keeps secrets in a map under the pair of service and account, with a mutex around each access.
 * Two optional messages make calls fail until they are set back to none.
 */
#include "platform/secrets/fake/memory_secret_store.h"

namespace quorvil::platform {

core::Result<std::optional<std::string>> MemorySecretStore::load(std::string_view service, std::string_view account) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return core::fail(*m_failure);
  auto it = m_secrets.find({std::string(service), std::string(account)});
  // A secret that is not there is a success without a value, unlike a failure.
  if (it == m_secrets.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

core::Status MemorySecretStore::save(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return core::fail(*m_failure);
  // Checked after the general failure, whose message wins when both are set.
  if (m_save_failure) return core::fail(*m_save_failure);
  m_secrets[{std::string(service), std::string(account)}] = std::string(secret);
  return core::ok();
}

core::Status MemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(m_mutex);
  if (m_failure) return core::fail(*m_failure);
  // Removing a secret that does not exist succeeds too.
  m_secrets.erase({std::string(service), std::string(account)});
  return core::ok();
}

void MemorySecretStore::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(m_mutex);
  m_failure = std::move(message);
}

void MemorySecretStore::fail_saves_with(std::optional<std::string> message) {
  std::lock_guard lock(m_mutex);
  m_save_failure = std::move(message);
}

}  // namespace quorvil::platform
