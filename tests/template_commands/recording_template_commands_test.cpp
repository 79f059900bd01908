// One meeting's summary template while it can still be chosen: the phases of a recording and
// its finish, and the meeting's record as the commands read and write it.
#include <gtest/gtest.h>

#include <mutex>

#include "host/transition_lock.h"
#include "sessions/session_manager.h"
#include "sessions/session_updates.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "support/run_task.h"
#include "template_commands/template_command_fixture.h"
#include "templates/finish_template_window.h"
#include "templates/meeting_template.h"

namespace quorvil::template_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using storage::SessionState;

// Drives the get and set commands of a meeting's summary template through the harness, against a
// meeting that `meeting` writes to disk and makes current. The fixture and the commands share one
// session manager, so what a case does to the current meeting decides what the next command
// answers. An observer gathers the locked events, and the finish window is closed again when a
// case ends.
class RecordingTemplateCommandsTest : public TemplateCommandTest {
 protected:
  RecordingTemplateCommandsTest() {
    m_manager = std::make_shared<sessions::SessionManager>(root());
    m_harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      // Events can be emitted from a task's thread while the test reads the list, so both sides
      // take `m_mutex`.
      std::lock_guard lock(m_mutex);
      if (event.event == templates::kSummaryTemplateLockedEvent) m_locked_events.push_back(event.payload);
    });
  }
  ~RecordingTemplateCommandsTest() override {
    m_harness.await_tasks();  // the observer writes to what goes before the harness
    // The window belongs to no object here: a case that stops at a failed assertion between
    // opening and clearing it would otherwise leave it open for the next case.
    templates::clear_finish_template_window();
  }

  // Writes the record before making the meeting current, since the manager is given the id alone.
  // A second call makes the newer meeting the current one. A failed ASSERT leaves this helper, not
  // the calling test.
  void meeting(const std::string& id, SessionState state) {
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Meeting";
    record.state = state;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    fs::create_directories(meeting_data(id));
    ASSERT_TRUE(storage::save_session_metadata(root(), record));
    testing::run(m_manager->make_current_session(id));
  }
  fs::path meeting_data(const std::string& id) const { return dir() / "sessions" / "u0" / id / "data"; }
  std::string record_text(const std::string& id) const {
    return testing::read_file(meeting_data(id) / templates::kMeetingTemplateFileName);
  }
  Json get(const std::string& id) { return value("get_recording_summary_templates", {{"sessionId", id}}); }
  // Keeps the whole answer, unlike `get`, so that a case can check a refusal's text.
  testing::CommandAnswer set(const std::string& id, Json template_id) {
    return call("set_recording_summary_template", {{"sessionId", id}, {"id", std::move(template_id)}});
  }
  // Returns a copy, so the caller compares it without holding the lock.
  std::vector<Json> locked_events() {
    std::lock_guard lock(m_mutex);
    return m_locked_events;
  }

 private:
  std::shared_ptr<sessions::SessionManager> m_manager;
  std::mutex m_mutex;
  std::vector<Json> m_locked_events;
};

TEST_F(RecordingTemplateCommandsTest, RecordingMeetingTakesAChoice) {
  meeting("m1", SessionState::Recording);
  // Without its own file the meeting shows the account's selection.
  EXPECT_EQ(get("m1").dump(), R"({"selected":"byTopic","custom":[],"canSelectBeforeSummary":true})");
  auto answer = set("m1", "editable");
  ASSERT_TRUE(answer.ok) << answer.error_text();
  // The whole text is compared: the choice is stored together with its options, and a missing
  // structure is written as null.
  EXPECT_EQ(record_text("m1"), R"({"selected":"editable","topic":false,"structure":null,"action_items":true})");
  EXPECT_EQ(get("m1").dump(), R"({"selected":"editable","custom":[],"canSelectBeforeSummary":true})");
  // The account's own selection did not change.
  EXPECT_EQ(value("get_summary_templates")["selected"], "byTopic");
}

TEST_F(RecordingTemplateCommandsTest, CustomChoiceKeepsItsRecordedName) {
  auto created = value("create_summary_template", {{"name", "Weekly"}, {"source", "blank"}});
  const std::string id = created["templates"]["selected"];
  // Creating the template also selected it for the account. Turning that back to byTopic means the
  // id shown later can come from the meeting's record alone.
  value("set_summary_template", {{"id", "byTopic"}});
  meeting("m1", SessionState::Paused);
  ASSERT_TRUE(set("m1", id).ok);
  // With the account's templates gone, the name can come from nowhere but the meeting's record.
  fs::remove(account() / "summary-templates.json");
  const Json shown = get("m1");
  EXPECT_EQ(shown["selected"], id);
  EXPECT_EQ(shown["selectedName"], "Weekly");
  EXPECT_EQ(set("m1", "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d").error_text(), "Summary template does not exist");
}

// One meeting goes through its phases in order, and later checks build on earlier steps: the
// "editable" stored during processing must still be there after the refused change.
TEST_F(RecordingTemplateCommandsTest, PhaseTable) {
  meeting("m1", SessionState::Recording);
  {
    // Another holder of the transition lock (a start, a resume, a regeneration).
    auto transition = host::recording_transition_lock().try_acquire();
    // The guard lives to the end of this block, so the choice accepted further down is taken while
    // the transition lock is still held. The open finish window is what lets it in.
    ASSERT_TRUE(transition);
    EXPECT_EQ(set("m1", "editable").error_text(), "The meeting summary template is locked");
    // A held transition lock refuses the change but does not alter what the meeting reports about
    // itself.
    EXPECT_EQ(get("m1")["canSelectBeforeSummary"], true);

    // This meeting's finish pipeline, before the summary.
    ASSERT_TRUE(sessions::update_session_state(root(), "m1", SessionState::Processing));
    templates::open_finish_template_window("m1");
    EXPECT_EQ(get("m1")["canSelectBeforeSummary"], true);
    ASSERT_TRUE(set("m1", "editable").ok);
    EXPECT_NE(record_text("m1").find(R"("selected":"editable")"), std::string::npos);

    // The summary is under way.
    templates::lock_finish_template_window(m_harness.app());
    // Locking the window emits one event, whose payload is the meeting's id.
    EXPECT_EQ(locked_events(), std::vector<Json>{"m1"});
    EXPECT_EQ(set("m1", "byTopic").error_text(), "The meeting summary template is locked");
    EXPECT_EQ(get("m1")["canSelectBeforeSummary"], false);
    EXPECT_NE(record_text("m1").find(R"("selected":"editable")"), std::string::npos);
    // From here neither the window nor the transition lock plays a part, so the next refusal comes
    // from the Ready state.
    templates::clear_finish_template_window();
  }
  // Finished.
  ASSERT_TRUE(sessions::update_session_state(root(), "m1", SessionState::Ready));
  EXPECT_EQ(set("m1", "byTopic").error_text(), "The recording is no longer active");
  EXPECT_EQ(get("m1")["canSelectBeforeSummary"], false);
  // Another meeting is current: no longer active either.
  meeting("m2", SessionState::Recording);
  EXPECT_EQ(set("m1", "byTopic").error_text(), "The recording is no longer active");
}

TEST_F(RecordingTemplateCommandsTest, BrokenRecordAndUnknownMeeting) {
  meeting("m1", SessionState::Recording);
  testing::write_file(meeting_data("m1") / templates::kMeetingTemplateFileName, "{\"selected\":\n  oops}");
  auto broken = call("get_recording_summary_templates", {{"sessionId", "m1"}});
  ASSERT_FALSE(broken.ok);
  EXPECT_NE(broken.error_text().find("line 2, column"), std::string::npos) << broken.error_text();
  auto unknown = call("get_recording_summary_templates", {{"sessionId", "nope"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.error_text().starts_with("IO error: ")) << unknown.error_text();
}

TEST_F(RecordingTemplateCommandsTest, SignedOutWhileRecordingTheChoiceIsRefusedAndKept) {
  meeting("m1", SessionState::Recording);
  ASSERT_TRUE(set("m1", "editable").ok);
  const std::string before = record_text("m1");
  // The meeting stays current and recording; just the account scope goes away. The record must
  // then be the same byte for byte.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_FALSE(set("m1", "byTopic").ok);
  EXPECT_EQ(record_text("m1"), before);
}

}  // namespace
}  // namespace quorvil::template_commands
