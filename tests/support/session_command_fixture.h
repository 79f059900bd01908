// A signed-in meeting store with one session manager, reached through the command
// dispatcher, and the events the commands sent, in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sessions/session_manager.h"
#include "support/command_harness.h"
#include "support/meeting_fixture.h"
#include "support/scoped_env.h"

namespace quorvil::sessions {

class SessionCommandTest : public MeetingStoreTest {
  // Before the harness, which goes first: its commands' last events still reach them.
  std::mutex m_mutex;
  std::vector<shell::EmittedEvent> m_events;

 protected:
  SessionCommandTest() {
    // The configured sessions root is this store's, for the commands that resolve it.
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    m_manager = std::make_shared<SessionManager>(root());
    m_harness.states().manage(std::make_shared<SessionManagerState>(SessionManagerState{m_manager}));
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.push_back(event);
    });
  }

  // The answer of a command that resolves.
  core::Json call(const std::string& command, core::Json args = core::Json::object()) {
    auto answer = m_harness.call(command, std::move(args));
    EXPECT_TRUE(answer && answer->ok) << command << ": " << (answer ? answer->error_text() : answer.error().message);
    return answer && answer->ok ? answer->value : core::Json();
  }
  // The text of a command that is rejected.
  std::string rejection(const std::string& command, core::Json args) {
    auto answer = m_harness.call(command, std::move(args));
    EXPECT_TRUE(answer && !answer->ok) << command;
    return answer ? answer->error_text() : std::string();
  }

  std::vector<shell::EmittedEvent> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(event.event);
    return names;
  }
  std::vector<core::Json> payloads(const std::string& name) {
    std::vector<core::Json> found;
    for (const auto& event : events()) {
      if (event.event == name) found.push_back(event.payload);
    }
    return found;
  }
  void clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

  testing::ScopedEnv m_env;
  std::shared_ptr<SessionManager> m_manager;
  testing::CommandHarness m_harness;
};

}  // namespace quorvil::sessions
