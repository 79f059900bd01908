// The error of every operation of the agent client, with the texts it displays, and the result
// such an operation gives.
#pragma once

#include <expected>
#include <string>

namespace quorvil::agent {

struct AgentError {
  enum class Kind {
    SidecarStartFailed,
    SidecarNotRunning,
    SessionCreationFailed,
    MessageSendFailed,
    SessionNotFound,
    EventStreamError,
    TaskExecutionFailed,
    SkillLoadingFailed,
    InvalidConfig,
    HttpError,
    Timeout,
    Other,
  };

  Kind kind = Kind::Other;
  std::string detail;  // empty for SidecarNotRunning and Timeout

  // "Sidecar start failed: ..." and the other display texts.
  std::string message() const;
  // The variant's name, with the detail in parentheses when the variant carries one.
  std::string debug_form() const;

  bool operator==(const AgentError&) const = default;
};

template <class T>
using AgentResult = std::expected<T, AgentError>;

}  // namespace quorvil::agent
