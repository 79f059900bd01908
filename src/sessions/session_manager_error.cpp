/*
 * Builds the session manager's errors and renders them as display text or as debug text. Each
 * factory stores the kind together with the one payload that kind needs, and the renderers switch
 * on the kind to pick that payload, so the two must always be set as a pair.
 */
#include "sessions/session_manager_error.h"

namespace quorvil::sessions {

std::string InvalidTransition::message() const {
  return "Invalid transition from " + std::string(session_state_name(from)) + " to " +
         std::string(session_state_name(to));
}

SessionManagerError SessionManagerError::state_error(InvalidTransition transition) {
  SessionManagerError error(Kind::StateError);
  // message() and debug_text() dereference this optional without a check, so a StateError must not
  // exist without it. The same holds for m_storage and StorageError.
  error.m_transition = transition;
  return error;
}

SessionManagerError SessionManagerError::storage_error(storage::SessionStorageError storage) {
  SessionManagerError error(Kind::StorageError);
  error.m_storage = std::move(storage);
  return error;
}

SessionManagerError SessionManagerError::todo_not_found(std::string text) {
  SessionManagerError error(Kind::TodoNotFound);
  error.m_detail = std::move(text);
  return error;
}

SessionManagerError SessionManagerError::session_not_active(std::string session_id) {
  SessionManagerError error(Kind::SessionNotActive);
  error.m_detail = std::move(session_id);
  return error;
}

std::string SessionManagerError::message() const {
  switch (m_kind) {
    case Kind::NoActiveSession:
      return "No active session";
    case Kind::InvalidTitle:
      return "Invalid session title";
    case Kind::StateError:
      return "State error: " + m_transition->message();
    case Kind::StorageError:
      return "Storage error: " + m_storage->message();
    case Kind::TodoNotFound:
      return "Todo not found: " + m_detail;
    case Kind::SessionNotActive:
      return "Session " + m_detail + " is no longer active";
  }
  // Every named kind has returned above; this line only gives the function a result for a value
  // outside the enumeration.
  return m_detail;
}

std::string_view SessionManagerError::debug_name() const {
  switch (m_kind) {
    case Kind::NoActiveSession:
      return "NoActiveSession";
    case Kind::InvalidTitle:
      return "InvalidTitle";
    case Kind::StateError:
      return "StateError";
    case Kind::StorageError:
      return "StorageError";
    case Kind::TodoNotFound:
      return "TodoNotFound";
    case Kind::SessionNotActive:
      return "SessionNotActive";
  }
  return "StorageError";
}

// Kinds without a payload give the bare name, and a storage error renders its own payload
// unquoted. A state error quotes its whole message: Idle to Paused gives StateError("Invalid
// transition from Idle to Paused").
std::string SessionManagerError::debug_text() const {
  const std::string name(debug_name());
  switch (m_kind) {
    case Kind::NoActiveSession:
    case Kind::InvalidTitle:
      return name;
    case Kind::StateError:
      return name + "(" + storage::quoted_debug_text(m_transition->message()) + ")";
    case Kind::StorageError:
      return name + "(" + m_storage->debug_text() + ")";
    case Kind::TodoNotFound:
    case Kind::SessionNotActive:
      // Both kinds carry their text in m_detail, so they leave the switch and share the quoted
      // form below.
      break;
  }
  return name + "(" + storage::quoted_debug_text(m_detail) + ")";
}

}  // namespace quorvil::sessions
