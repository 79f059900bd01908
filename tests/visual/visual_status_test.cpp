// The screen context's two front-end events: a status text (also logged and recorded in the
// meeting's diagnostics when its folder resolves) and the announcement of saved screenshots.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "visual/visual_fixtures.h"
#include "visual/visual_status.h"

namespace quorvil::visual {
namespace {

// The tests publish through an app handle over a headless shell and check what arrives in
// m_events, the log and the meeting's diagnostics. The observer collects emitted events in order,
// so a test reads them by index straight after the call. The active account decides whether the
// meeting's folder can be found, and without it the event is still emitted but nothing is
// recorded.
class VisualStatusTest : public sessions::StoreTest {
 protected:
  VisualStatusTest() : m_mode(true) {
    m_shell.set_event_observer([this](const shell::EmittedEvent& e) { m_events.push_back(e); });
  }
  // Each handle points at the same shell, so events from separate calls gather in one list.
  host::AppHandle app() { return {&m_shell, nullptr}; }

  fixtures::DiagnosticsMode m_mode;
  shell::HeadlessShell m_shell;
  std::vector<shell::EmittedEvent> m_events;
};

TEST_F(VisualStatusTest, StatusReachesEveryWindowTheLogAndTheMeeting) {
  // The account must be active before publishing, because the folder lies under that account's
  // scope.
  storage::set_active_account_scope(1);
  const auto folder = storage::resolve_sessions_root().path() / storage::account_scope_for_user(1) / "m1" / "data" /
                      "visual-context";
  std::filesystem::create_directories(folder);
  // The capture has to exist before the status is published in order to see its log line.
  quorvil::testing::LogCapture log;
  publish_visual_context_status(app(), "m1", "Could not save screen context");

  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].target, "");
  EXPECT_EQ(m_events[0].event, "visual-context:status");
  EXPECT_EQ(m_events[0].payload, (core::Json{{"sessionId", "m1"}, {"message", "Could not save screen context"}}));
  EXPECT_TRUE(log.contains("Screen-context status session_id=m1 message=Could not save screen context"));
  const auto recorded = fixtures::events_named(folder, "status");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(fixtures::unordered(recorded[0]),
            fixtures::unordered({{"sessionId", "m1"}, {"message", "Could not save screen context"}}));

  // Signed out, the meeting's folder does not resolve: the windows are still told.
  storage::set_active_account_scope(std::nullopt);
  publish_visual_context_status(app(), "m1", "Decision admission closed");
  ASSERT_EQ(m_events.size(), 2u);
  EXPECT_EQ(m_events[1].payload["message"], "Decision admission closed");
  // The path was worked out while signed in, so the file can still be read; its count stays at 1
  // because the second status was not recorded.
  EXPECT_EQ(fixtures::events_named(folder, "status").size(), 1u);
}

TEST_F(VisualStatusTest, UpdatedCarriesTheSessionId) {
  emit_visual_context_updated(app(), "m7");
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].target, "");
  EXPECT_EQ(m_events[0].event, "visual-context:updated");
  // The payload is the bare id as a JSON string, not an object like the status event's.
  EXPECT_EQ(m_events[0].payload, core::Json("m7"));
}

}  // namespace
}  // namespace quorvil::visual
