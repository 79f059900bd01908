#include "agent/agent_error.h"

#include <fmt/format.h>

namespace quorvil::agent {
namespace {

struct KindTexts {
  std::string_view name;
  std::string_view display;  // "{}" stands for the detail
};

KindTexts texts_of(AgentError::Kind kind) {
  using K = AgentError::Kind;
  switch (kind) {
    case K::SidecarStartFailed: return {"SidecarStartFailed", "Sidecar start failed: {}"};
    case K::SidecarNotRunning: return {"SidecarNotRunning", "Sidecar is not running"};
    case K::SessionCreationFailed: return {"SessionCreationFailed", "Session creation failed: {}"};
    case K::MessageSendFailed: return {"MessageSendFailed", "Message send failed: {}"};
    case K::SessionNotFound: return {"SessionNotFound", "Session not found: {}"};
    case K::EventStreamError: return {"EventStreamError", "Event stream error: {}"};
    case K::TaskExecutionFailed: return {"TaskExecutionFailed", "Task execution failed: {}"};
    case K::SkillLoadingFailed: return {"SkillLoadingFailed", "Skill loading failed: {}"};
    case K::InvalidConfig: return {"InvalidConfig", "Invalid configuration: {}"};
    case K::HttpError: return {"HttpError", "HTTP error: {}"};
    case K::Timeout: return {"Timeout", "Operation timed out"};
    case K::Other: return {"Other", "Error: {}"};
  }
  return {"Other", "Error: {}"};
}

bool carries_detail(AgentError::Kind kind) {
  return kind != AgentError::Kind::SidecarNotRunning && kind != AgentError::Kind::Timeout;
}

}  // namespace

std::string AgentError::message() const {
  KindTexts texts = texts_of(kind);
  if (!carries_detail(kind)) return std::string(texts.display);
  return fmt::format(fmt::runtime(texts.display), detail);
}

std::string AgentError::debug_form() const {
  KindTexts texts = texts_of(kind);
  if (!carries_detail(kind)) return std::string(texts.name);
  return fmt::format("{}({})", texts.name, detail);
}

}  // namespace quorvil::agent
