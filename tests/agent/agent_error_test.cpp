/*
 * Checks the two texts of an agent error for each kind listed, the sentence shown to people and
 * the compact debug form, by building an error from a kind and a detail and comparing both results
 * exactly.
 */
#include <gtest/gtest.h>

#include "agent/agent_error.h"

namespace quorvil::agent {
namespace {

TEST(AgentErrorText, DisplayAndDebugForms) {
  using K = AgentError::Kind;
  struct Case {
    K kind;
    const char* display;
    const char* debug;
  };
  const std::vector<Case> cases{
      {K::SidecarStartFailed, "Sidecar start failed: d", "SidecarStartFailed(d)"},
      {K::SidecarNotRunning, "Sidecar is not running", "SidecarNotRunning"},
      {K::SessionCreationFailed, "Session creation failed: d", "SessionCreationFailed(d)"},
      {K::MessageSendFailed, "Message send failed: d", "MessageSendFailed(d)"},
      {K::SessionNotFound, "Session not found: d", "SessionNotFound(d)"},
      {K::EventStreamError, "Event stream error: d", "EventStreamError(d)"},
      {K::TaskExecutionFailed, "Task execution failed: d", "TaskExecutionFailed(d)"},
      {K::SkillLoadingFailed, "Skill loading failed: d", "SkillLoadingFailed(d)"},
      {K::InvalidConfig, "Invalid configuration: d", "InvalidConfig(d)"},
      {K::HttpError, "HTTP error: d", "HttpError(d)"},
      {K::Timeout, "Operation timed out", "Timeout"},
      {K::Other, "Error: d", "Other(d)"},
  };
  for (const Case& c : cases) {
    // SidecarNotRunning and Timeout carry no detail, and their expected texts have neither a colon
    // nor parentheses. The other kinds get "d", which must appear in both forms.
    AgentError error{c.kind, c.kind == K::SidecarNotRunning || c.kind == K::Timeout ? "" : "d"};
    EXPECT_EQ(error.message(), c.display);
    EXPECT_EQ(error.debug_form(), c.debug);
  }
  // A detail with braces is shown as it is, not read as a format.
  EXPECT_EQ((AgentError{K::Other, "{} {0}"}.message()), "Error: {} {0}");
}

}  // namespace
}  // namespace quorvil::agent
