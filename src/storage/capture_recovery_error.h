// The error of the durable replacement and of the capture recovery code that shares it.
// Its display texts are fixed; `detail()` keeps the cause for logs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"
#include "storage/storage_error.h"

namespace quorvil::storage {

class CaptureRecoveryError {
 public:
  enum class Kind { IdentityChanged, Invalid, NothingCaptured, Storage, Io, Serialization };

  static CaptureRecoveryError identity_changed() { return CaptureRecoveryError(Kind::IdentityChanged); }
  static CaptureRecoveryError invalid() { return CaptureRecoveryError(Kind::Invalid); }
  static CaptureRecoveryError nothing_captured() { return CaptureRecoveryError(Kind::NothingCaptured); }
  static CaptureRecoveryError storage(SessionStorageError error);
  static CaptureRecoveryError io(std::error_code code);
  static CaptureRecoveryError io(std::string text, std::error_code code = {});
  static CaptureRecoveryError serialization(std::string text);

  Kind kind() const { return m_kind; }
  // The cause: the I/O or serialization text, or the storage error's display text.
  const std::string& detail() const { return m_detail; }
  std::error_code io_code() const { return m_code; }
  const std::optional<SessionStorageError>& storage_error() const { return m_storage; }

  // "capture checkpoint is invalid", "capture checkpoint IO failed", ...
  std::string message() const;
  std::string_view debug_name() const;
  core::Error to_error() const { return core::Error{message(), {}}; }

 private:
  explicit CaptureRecoveryError(Kind kind, std::string detail = {}, std::error_code code = {})
      : m_kind(kind), m_detail(std::move(detail)), m_code(code) {}

  Kind m_kind;
  std::string m_detail;
  std::error_code m_code;
  std::optional<SessionStorageError> m_storage;
};

template <class T>
using CaptureResult = std::expected<T, CaptureRecoveryError>;

}  // namespace quorvil::storage
