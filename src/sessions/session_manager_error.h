// The error of every session manager operation, displayed with the texts the front end shows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/session_metadata.h"
#include "storage/storage_error.h"

namespace quorvil::sessions {

// A refused run-state change: "Invalid transition from Idle to Paused".
struct InvalidTransition {
  storage::SessionState from;
  storage::SessionState to;

  std::string message() const;
  friend bool operator==(const InvalidTransition&, const InvalidTransition&) = default;
};

class SessionManagerError {
 public:
  enum class Kind { NoActiveSession, InvalidTitle, StateError, StorageError, TodoNotFound, SessionNotActive };

  static SessionManagerError no_active_session() { return SessionManagerError(Kind::NoActiveSession); }
  static SessionManagerError invalid_title() { return SessionManagerError(Kind::InvalidTitle); }
  static SessionManagerError state_error(InvalidTransition transition);
  static SessionManagerError storage_error(storage::SessionStorageError error);
  static SessionManagerError todo_not_found(std::string text);
  static SessionManagerError session_not_active(std::string session_id);

  Kind kind() const { return m_kind; }
  const std::optional<InvalidTransition>& transition() const { return m_transition; }
  const std::optional<storage::SessionStorageError>& storage() const { return m_storage; }
  const std::string& detail() const { return m_detail; }

  // "No active session", "State error: Invalid transition from Idle to Paused",
  // "Storage error: IO error: ...", "Session <id> is no longer active", ...
  std::string message() const;
  std::string_view debug_name() const;
  // The variant's name with its value's own rendering in parentheses:
  // StorageError(Io("Permission denied")), TodoNotFound("t1"), NoActiveSession.
  std::string debug_text() const;
  core::Error to_error() const { return core::Error{message(), {}}; }

 private:
  explicit SessionManagerError(Kind kind) : m_kind(kind) {}

  Kind m_kind;
  std::optional<InvalidTransition> m_transition;
  std::optional<storage::SessionStorageError> m_storage;
  std::string m_detail;
};

template <class T>
using ManagerResult = std::expected<T, SessionManagerError>;

}  // namespace quorvil::sessions
