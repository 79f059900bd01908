/*
 * Builds each kind of storage error through a named factory and turns it into text. message() puts
 * a fixed prefix before the detail, while debug_text() wraps the quoted detail in the case name. A
 * new Kind needs a line in both switches.
 */
#include "storage/storage_error.h"

namespace quorvil::storage {

// The code is kept beside its text because is_not_found() tests the code, not the wording.
SessionStorageError SessionStorageError::io(std::error_code code) {
  return SessionStorageError(Kind::Io, code.message(), code);
}

// Without a code the stored one is empty, so is_not_found() answers false for such an error.
SessionStorageError SessionStorageError::io(std::string text, std::error_code code) {
  return SessionStorageError(Kind::Io, std::move(text), code);
}

SessionStorageError SessionStorageError::json(std::string text) {
  return SessionStorageError(Kind::Json, std::move(text));
}

SessionStorageError SessionStorageError::session_not_found(std::string id) {
  return SessionStorageError(Kind::SessionNotFound, std::move(id));
}

SessionStorageError SessionStorageError::backup_not_found(std::string text) {
  return SessionStorageError(Kind::BackupNotFound, std::move(text));
}

SessionStorageError SessionStorageError::invalid_path(std::string text) {
  return SessionStorageError(Kind::InvalidPath, std::move(text));
}

SessionStorageError SessionStorageError::not_signed_in() { return SessionStorageError(Kind::NotSignedIn, {}); }

std::string SessionStorageError::message() const {
  switch (m_kind) {
    case Kind::Io:
      return "IO error: " + m_detail;
    case Kind::Json:
      return "JSON error: " + m_detail;
    case Kind::SessionNotFound:
      return "Session not found: " + m_detail;
    case Kind::BackupNotFound:
      return "Backup not found: " + m_detail;
    case Kind::InvalidPath:
      return "Invalid path: " + m_detail;
    case Kind::NotSignedIn:
      return "not signed in: no active account scope";
  }
  // Reached only by a value outside the enumerators. Having no default label lets compilers warn
  // about a case left out.
  return m_detail;
}

// The views point at string literals, so they outlive the error object.
std::string_view SessionStorageError::debug_name() const {
  switch (m_kind) {
    case Kind::Io:
      return "Io";
    case Kind::Json:
      return "Json";
    case Kind::SessionNotFound:
      return "SessionNotFound";
    case Kind::BackupNotFound:
      return "BackupNotFound";
    case Kind::InvalidPath:
      return "InvalidPath";
    case Kind::NotSignedIn:
      return "NotSignedIn";
  }
  return "Io";
}

// A quote or backslash gets a backslash in front, and a line feed becomes a backslash and n. Other
// control characters pass through unchanged.
std::string quoted_debug_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string SessionStorageError::debug_text() const {
  // This case carries no detail, so it is named without empty parentheses.
  if (m_kind == Kind::NotSignedIn) return std::string(debug_name());
  return std::string(debug_name()) + "(" + quoted_debug_text(m_detail) + ")";
}

}  // namespace quorvil::storage
