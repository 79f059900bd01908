/*
 * Builds the recovery error and gives its fixed texts. The factories keep the cause in the detail,
 * while message() and debug_name() depend on the kind alone, so a cause never reaches the
 * displayed text.
 */
#include "storage/capture_recovery_error.h"

namespace quorvil::storage {

CaptureRecoveryError CaptureRecoveryError::storage(SessionStorageError error) {
  // The text is taken before the error is moved from on the next line.
  CaptureRecoveryError result(Kind::Storage, error.message());
  result.m_storage = std::move(error);
  return result;
}

CaptureRecoveryError CaptureRecoveryError::io(std::error_code code) {
  return CaptureRecoveryError(Kind::Io, code.message(), code);
}

// The code may be left empty; the text is then the whole cause.
CaptureRecoveryError CaptureRecoveryError::io(std::string text, std::error_code code) {
  return CaptureRecoveryError(Kind::Io, std::move(text), code);
}

CaptureRecoveryError CaptureRecoveryError::serialization(std::string text) {
  return CaptureRecoveryError(Kind::Serialization, std::move(text));
}

std::string CaptureRecoveryError::message() const {
  // Without a default case, compilers can warn when a new kind has no text.
  switch (m_kind) {
    case Kind::IdentityChanged:
      return "capture identity changed";
    case Kind::Invalid:
      return "capture checkpoint is invalid";
    case Kind::NothingCaptured:
      return "no captured audio or transcript is available";
    case Kind::Storage:
      return "capture checkpoint storage failed";
    case Kind::Io:
      return "capture checkpoint IO failed";
    case Kind::Serialization:
      return "capture checkpoint serialization failed";
  }
  // Reached only by a value outside the enumeration.
  return "capture checkpoint IO failed";
}

std::string_view CaptureRecoveryError::debug_name() const {
  switch (m_kind) {
    case Kind::IdentityChanged:
      return "IdentityChanged";
    case Kind::Invalid:
      return "Invalid";
    case Kind::NothingCaptured:
      return "NothingCaptured";
    case Kind::Storage:
      return "Storage";
    case Kind::Io:
      return "Io";
    case Kind::Serialization:
      return "Serialization";
  }
  return "Io";
}

}  // namespace quorvil::storage
