/*
 * Runs the two preparation commands through a command harness and checks whether they answer with
 * the current meeting, reuse an empty idle folder or make a new one. The fixture shares one
 * session manager between the harness and the test, so a test can set up the run state directly
 * and then see what the command did to it. Emitted events are collected by an observer and, with
 * the folder count, show whether something was announced or created. A command's refusal arrives
 * inside its answer as success false, apart from the harness's own ok flag.
 */
#include "sessions/session_preparation.h"

#include <gtest/gtest.h>

#include <mutex>

#include "host/transition_lock.h"
#include "support/meeting_fixture.h"
#include "sessions/session_updates.h"
#include "storage/session_record.h"
#include "support/command_harness.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

using testing::run;

namespace fs = std::filesystem;
using core::Json;
using enum storage::SessionState;

class SessionPreparationTest : public MeetingStoreTest {
 protected:
  SessionPreparationTest() {
    m_manager = std::make_shared<SessionManager>(root());
    // The commands find the manager through this managed state, so they act on the same object as
    // the tests.
    m_harness.states().manage(std::make_shared<SessionManagerState>(SessionManagerState{m_manager}));
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      // The observer and the tests both use m_events, so each takes the mutex before touching it.
      std::lock_guard lock(m_mutex);
      m_events.push_back(event);
    });
  }

  // Fails the test unless the command was answered with ok, but does not stop it: without an
  // answer the caller gets a null Json. A refusal such as {"success": false, ...} still counts as
  // ok here.
  Json call(const std::string& command, Json args = Json::object()) {
    auto answer = m_harness.call(command, args);
    EXPECT_TRUE(answer && answer->ok);
    return answer ? answer->value : Json();
  }
  std::vector<shell::EmittedEvent> events(const std::string& name) {
    std::lock_guard lock(m_mutex);
    std::vector<shell::EmittedEvent> found;
    for (const auto& event : m_events) {
      if (event.event == name) found.push_back(event);
    }
    return found;
  }
  // An empty, idle meeting folder last updated `age` ago (or with the texts given).
  void empty_folder(const std::string& id, std::string updated_at, std::string created_at) {
    auto record = make_meeting(id, Idle, false, created_at);
    // The update time is set after the record is made, and as free text, so a case can store one
    // that does not parse.
    record.updated_at = std::move(updated_at);
    ASSERT_TRUE(save_session_metadata(root(), record));
  }
  // Minutes and hours convert to seconds without loss, so callers pass whichever unit reads best.
  static std::string ago(std::chrono::seconds age) { return core::format_rfc3339_seconds(core::now_utc() - age); }
  // A current meeting that is being processed (so it is neither reusable nor kept current).
  void current_processing() {
    // Goes by way of Recording because Finish is refused from Idle.
    auto created = run(m_manager->create_session_record(std::string("Current")));
    ASSERT_TRUE(created);
    ASSERT_TRUE(run(m_manager->change_run_state(RunStateChange::Resume)));
    ASSERT_TRUE(run(m_manager->change_run_state(RunStateChange::Finish)));
    // Puts the stored record into Processing too, so that the folder itself does not look like an
    // idle candidate.
    ASSERT_TRUE(update_session_state(root(), created->id, Processing));
  }
  // The iterator throws when the account folder does not exist, so the folder has to be there
  // before this is called.
  std::size_t folders() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(account_folder(kUser))) ++n;
    return n;
  }

  std::shared_ptr<SessionManager> m_manager;
  std::mutex m_mutex;
  std::vector<shell::EmittedEvent> m_events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness m_harness;
};

// The update time decides when it can be read: 61 minutes is too old even if the folder was
// created 5 minutes ago. An unreadable one falls back to the creation time, and with neither
// readable the folder is left alone. A time in the future counts as recent.
TEST_F(SessionPreparationTest, ARecentEmptyFolderIsReusedAndAnOldOneIsNot) {
  struct Case {
    const char* name;
    std::string updated_at;
    std::string created_at;
    bool reused;
  };
  const std::vector<Case> cases = {
      {"updated 10 minutes ago", ago(std::chrono::minutes(10)), ago(std::chrono::hours(5)), true},
      {"updated 61 minutes ago", ago(std::chrono::minutes(61)), ago(std::chrono::minutes(5)), false},
      {"unreadable update, created 5 minutes ago", "yesterday", ago(std::chrono::minutes(5)), true},
      {"neither time readable", "yesterday", "today", false},
      {"updated in the future", core::format_rfc3339_seconds(core::now_utc() + std::chrono::hours(2)),
       ago(std::chrono::hours(3)), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    storage::set_active_account_scope(kUser);
    // Each case starts from an empty account folder, or an earlier candidate could be reused in
    // its place.
    fs::remove_all(account_folder(kUser));
    current_processing();
    empty_folder("candidate", c.updated_at, c.created_at);
    // Counted with the current meeting and the candidate in place, so reuse must leave the number
    // as it is and a new meeting adds exactly one.
    const auto before = folders();
    auto answer = call("prepare_new_session", {{"sessionName", "Planning"}});
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["data"]["name"], "Planning");
    EXPECT_EQ(answer["data"]["state"], "idle");
    if (c.reused) {
      EXPECT_EQ(answer["data"]["id"], "candidate");
      EXPECT_EQ(folders(), before);
    } else {
      EXPECT_NE(answer["data"]["id"], "candidate");
      EXPECT_EQ(folders(), before + 1);
    }
    EXPECT_EQ(run(m_manager->current_session_id()), answer["data"]["id"].get<std::string>());
    EXPECT_EQ(run(m_manager->current_session_state()), Idle);
  }
}

TEST_F(SessionPreparationTest, OfTwoCandidatesTheLaterCreatedIsTaken) {
  current_processing();
  empty_folder("older", ago(std::chrono::minutes(1)), "2026-12-01T09:00:00Z");
  // Updated 30 minutes ago against 1 minute for "older", but created an hour later: the creation
  // time ranks the candidates, the update time just admits them.
  empty_folder("newer", ago(std::chrono::minutes(30)), "2026-12-01T10:00:00Z");
  empty_folder("with-content", ago(std::chrono::minutes(1)), "2026-12-01T11:00:00Z");
  // Created last of the three, this folder would win if its transcript did not rule it out.
  write_realtime_transcript("with-content", {line("l1", "hello")});
  auto answer = call("prepare_new_session");
  EXPECT_EQ(answer["data"]["id"], "newer");
  // The name is kept when none is given.
  EXPECT_EQ(answer["data"]["name"], "Meeting newer");
  // The setup changed the manager directly; the single event belongs to the command and names the
  // reused meeting.
  ASSERT_EQ(events("session:state_changed").size(), 1u);
  EXPECT_EQ(events("session:state_changed")[0].payload["sessionId"], "newer");
  EXPECT_EQ(events("context_files:updated").size(), 1u);
}

TEST_F(SessionPreparationTest, AnIdleEmptyCurrentMeetingIsAnsweredByBothCommands) {
  auto created = run(m_manager->create_session_record(std::nullopt));
  ASSERT_TRUE(created);
  const auto before = folders();
  for (const char* command : {"prepare_session_for_interaction", "prepare_new_session"}) {
    SCOPED_TRACE(command);
    auto answer = call(command, {{"sessionName", std::string("Named by ") + command}});
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["data"]["id"], created->id);
    // Reuse still applies the given name, so the second command renames the meeting the first one
    // named.
    EXPECT_EQ(answer["data"]["name"], std::string("Named by ") + command);
  }
  EXPECT_EQ(folders(), before);
  // A meeting with content is not reused by the interaction command: it makes a new one.
  write_realtime_transcript(created->id, {line("l1", "hello")});
  auto answer = call("prepare_session_for_interaction");
  EXPECT_NE(answer["data"]["id"], created->id);
  EXPECT_EQ(folders(), before + 1);
}

TEST_F(SessionPreparationTest, ARecordingMeetingRefusesANewOne) {
  ASSERT_TRUE(run(m_manager->create_session_record(std::nullopt)));
  ASSERT_TRUE(run(m_manager->change_run_state(RunStateChange::Resume)));
  auto answer = call("prepare_new_session");
  // The answer holds the bare error, while the "error" event below puts "Failed to prepare new
  // session: " before the same text.
  EXPECT_EQ(answer, Json({{"success", false}, {"error", "State error: Invalid transition from Recording to Idle"}}));
  auto errors = events("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload, Json({{"code", "ERROR"},
                                     {"message", "Failed to prepare new session: State error: Invalid transition from "
                                                 "Recording to Idle"}}));
  EXPECT_EQ(run(m_manager->current_session_state()), Recording);
}

TEST_F(SessionPreparationTest, ACallDuringATransitionIsRefusedSilently) {
  // Holding the transition lock stands for a start or stop in progress. Both commands must give up
  // at once rather than wait for it.
  auto held = host::recording_transition_lock().try_acquire();
  ASSERT_TRUE(held);
  for (const char* command : {"prepare_session_for_interaction", "prepare_new_session"}) {
    auto answer = call(command);
    EXPECT_EQ(answer, Json({{"success", false}, {"error", std::string(host::kTransitionInProgress)}}));
  }
  held.reset();
  // m_events is read directly here, so the mutex is taken by hand; calling events() under it would
  // lock the same mutex twice.
  std::lock_guard lock(m_mutex);
  EXPECT_TRUE(m_events.empty());
  // The existence check has to come first, since folders() throws on a missing folder.
  EXPECT_FALSE(fs::exists(account_folder(kUser)) && folders() > 0);
}

}  // namespace
}  // namespace quorvil::sessions
