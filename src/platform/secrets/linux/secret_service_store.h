// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret, as
// generic items with the attributes "service" and "account".
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/secrets/secret_store.h"

namespace quorvil::platform {

class SecretServiceStore final : public SecretStore {
 public:
  core::Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override;
  core::Status save(std::string_view service, std::string_view account, std::string_view secret) override;
  core::Status remove(std::string_view service, std::string_view account) override;
  std::string_view backend_name() const override { return "secret-service"; }
};

// Whether a Secret Service runs on the session bus and answers a ping within `timeout`. A
// service that is only activatable does not count: starting it could ask for a password
// in a window nobody sees.
bool secret_service_answers(std::chrono::milliseconds timeout = std::chrono::seconds(2));

// The Secret Service when one answers, else the file `fallback_file`.
std::unique_ptr<SecretStore> open_secret_store(const std::filesystem::path& fallback_file);

}  // namespace quorvil::platform
