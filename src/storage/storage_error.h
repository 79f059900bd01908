// The error of the meeting store: every operation that resolves, reads or writes a meeting's
// files answers with one of these cases, displayed with the texts the front end shows.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"

namespace quorvil::storage {

class SessionStorageError {
 public:
  enum class Kind { Io, Json, SessionNotFound, BackupNotFound, InvalidPath, NotSignedIn };

  // An operating-system error; its text is the system's own.
  static SessionStorageError io(std::error_code code);
  // An I/O failure detected by the store itself ("too many temporary files exist").
  static SessionStorageError io(std::string text, std::error_code code = {});
  static SessionStorageError json(std::string text);
  static SessionStorageError session_not_found(std::string id);
  static SessionStorageError backup_not_found(std::string text);
  static SessionStorageError invalid_path(std::string text);
  static SessionStorageError not_signed_in();

  Kind kind() const { return m_kind; }
  // The carried text (I/O text, JSON error, meeting id, path sentence); empty for NotSignedIn.
  const std::string& detail() const { return m_detail; }
  // The operating-system error of an Io case, when there is one.
  std::error_code io_code() const { return m_code; }
  bool is_not_found() const { return m_kind == Kind::Io && m_code == std::errc::no_such_file_or_directory; }

  // "IO error: ...", "Invalid path: ...", "not signed in: no active account scope".
  std::string message() const;
  // The case name: "Io", "Json", ...
  std::string_view debug_name() const;
  // The case name with its text quoted in parentheses, as logs and developer-facing messages
  // quote it: Io("Permission denied"), NotSignedIn.
  std::string debug_text() const;
  core::Error to_error() const { return core::Error{message(), {}}; }

  friend bool operator==(const SessionStorageError&, const SessionStorageError&) = default;

 private:
  SessionStorageError(Kind kind, std::string detail, std::error_code code = {})
      : m_kind(kind), m_detail(std::move(detail)), m_code(code) {}

  Kind m_kind;
  std::string m_detail;
  std::error_code m_code;
};

template <class T>
using StorageResult = std::expected<T, SessionStorageError>;
using StorageStatus = StorageResult<void>;

// The text in double quotes, with quotes, backslashes and line feeds escaped.
std::string quoted_debug_text(std::string_view text);

inline constexpr std::string_view kInvalidSessionId = "Invalid session ID";

}  // namespace quorvil::storage
