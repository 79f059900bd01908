// The platform's store of small secrets (sign-in tokens, keys), addressed by a service name
// and an account name. Linux backends: the Secret Service over libsecret when one answers,
// else a private file in the data folder; tests use the in-memory backend.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret, nullopt when none is stored, or an error when the store cannot be asked.
  virtual core::Result<std::optional<std::string>> load(std::string_view service, std::string_view account) = 0;
  // Stores `secret`, replacing an earlier one.
  virtual core::Status save(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // Removes the secret; removing one that is not there is no error.
  virtual core::Status remove(std::string_view service, std::string_view account) = 0;
  // A short name for logs: "secret-service", "file" or "memory".
  virtual std::string_view backend_name() const = 0;
};

}  // namespace quorvil::platform
