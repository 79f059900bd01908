// Secrets kept in memory, for tests. A test can make every call fail to play a store that
// does not answer.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/secrets/secret_store.h"

namespace quorvil::platform {

class MemorySecretStore final : public SecretStore {
 public:
  core::Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override;
  core::Status save(std::string_view service, std::string_view account, std::string_view secret) override;
  core::Status remove(std::string_view service, std::string_view account) override;
  std::string_view backend_name() const override { return "memory"; }

  // While set, every call fails with `message`.
  void fail_with(std::optional<std::string> message);
  // Only saves fail while set.
  void fail_saves_with(std::optional<std::string> message);

 private:
  std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::string> m_secrets;
  std::optional<std::string> m_failure;
  std::optional<std::string> m_save_failure;
};

}  // namespace quorvil::platform
