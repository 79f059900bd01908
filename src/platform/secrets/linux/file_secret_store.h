// Secrets in one JSON file that only the user can read (0600, in a 0700 folder), for systems
// where no Secret Service answers. The file is replaced as a whole on every change; a file
// that cannot be read or parsed is reported and never overwritten, so that no other secret
// in it is lost.
#pragma once

#include <filesystem>
#include <mutex>

#include "platform/secrets/secret_store.h"

namespace quorvil::platform {

class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path file) : m_file(std::move(file)) {}

  core::Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override;
  core::Status save(std::string_view service, std::string_view account, std::string_view secret) override;
  core::Status remove(std::string_view service, std::string_view account) override;
  std::string_view backend_name() const override { return "file"; }

  const std::filesystem::path& file() const { return m_file; }

 private:
  std::mutex m_mutex;
  std::filesystem::path m_file;
};

}  // namespace quorvil::platform
