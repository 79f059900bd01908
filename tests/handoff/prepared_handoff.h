// A signed-in store with one prepared hand-off package of a meeting named with spaces, the
// shell's main loop running on a thread of its own, and the desktop state the opening commands
// use, over the applications a test gives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "handoff/handoff_open_commands.h"
#include "sharing_commands/shareable_meeting.h"
#include "support/session_command_fixture.h"

namespace quorvil::handoff {

struct PreparedPackage {
  std::string handoff_id;
  std::filesystem::path directory;
};

class PreparedHandoffTest : public sessions::SessionCommandTest {
 protected:
  explicit PreparedHandoffTest(std::shared_ptr<platform::DesktopApps> apps) {
    desktop->apps = std::move(apps);
    m_harness.states().manage(desktop);
    sharing_commands::ShareableMeeting meeting;
    meeting.todos = {sharing_commands::todo_item("t1")};
    sharing_commands::seed_shareable_meeting(root(), meeting);
    meeting_id = meeting.id;
    m_loop = std::thread([this] { m_harness.shell().run([](const shell::RunEvent&) {}); });
  }
  ~PreparedHandoffTest() override {
    m_harness.await_tasks();
    m_harness.shell().request_exit(std::nullopt);
    m_loop.join();
  }

  PreparedPackage prepare() {
    const core::Json selection{{"sessionId", meeting_id},     {"includeSummary", false},
                               {"todoIds", {"t1"}},           {"includeEvidence", false},
                               {"fileIds", core::Json::array()}};
    const auto preview = call("preview_agent_handoff", {{"selection", selection}});
    const auto prepared =
        call("prepare_agent_handoff", {{"selection", selection}, {"reviewToken", preview.value("reviewToken", "")}});
    return {prepared.value("handoffId", ""), prepared.value("directory", "")};
  }

  core::Json open_args(const std::string& handoff_id, const std::string& destination) const {
    return {{"sessionId", meeting_id}, {"handoffId", handoff_id}, {"destination", destination}};
  }

  std::shared_ptr<HandoffDesktopState> desktop = std::make_shared<HandoffDesktopState>();
  std::string meeting_id;

 private:
  std::thread m_loop;
};

}  // namespace quorvil::handoff
