/*
 * Checks which run-state changes a meeting accepts, the exact error texts, and what the session
 * manager keeps in memory and on disk. The transition table is tested on the plain function
 * apply_run_state_change, and the fixture tests then make such changes through a manager working
 * on a store folder. Creating a record needs an active account scope first; it makes the new
 * meeting the current one, with an Idle run state. Several tests compare the manager's answer with
 * the stored record, since the two must agree after a change.
 */
#include "sessions/session_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "sessions/session_updates.h"
#include "storage/session_record.h"
#include "support/store_fixture.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using enum storage::SessionState;

using testing::run;

// Pausing a Paused meeting, finishing a Processing one and resetting an Idle one succeed without
// moving the state, so callers may repeat them. Reset is refused while Recording or Paused: a
// meeting in progress has to go through Finish (Paused to Processing) rather than drop back to
// Idle.
TEST(RunStateTest, TransitionsAllowedAndRefused) {
  struct Case {
    storage::SessionState from;
    RunStateChange change;
    std::optional<storage::SessionState> to;  // none: refused
    // Left empty for accepted changes, where it is not read.
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {Idle, RunStateChange::Pause, std::nullopt, "State error: Invalid transition from Idle to Paused"},
      {Recording, RunStateChange::Pause, Paused, ""},
      {Paused, RunStateChange::Pause, Paused, ""},
      {Ready, RunStateChange::Pause, std::nullopt, "State error: Invalid transition from Ready to Paused"},
      {Recording, RunStateChange::Reset, std::nullopt, "State error: Invalid transition from Recording to Idle"},
      {Paused, RunStateChange::Reset, std::nullopt, "State error: Invalid transition from Paused to Idle"},
      {Error, RunStateChange::Reset, Idle, ""},
      {Completed, RunStateChange::Reset, Idle, ""},
      {Idle, RunStateChange::Reset, Idle, ""},
      {Idle, RunStateChange::Resume, Recording, ""},
      {Paused, RunStateChange::Resume, Recording, ""},
      {Processing, RunStateChange::Resume, std::nullopt, "State error: Invalid transition from Processing to Recording"},
      {Executing, RunStateChange::StartInNewMeeting, Recording, ""},
      {Paused, RunStateChange::Finish, Processing, ""},
      {Processing, RunStateChange::Finish, Processing, ""},
      {Idle, RunStateChange::Finish, std::nullopt, "State error: Invalid transition from Idle to Processing"},
      {Ready, RunStateChange::Finish, std::nullopt, "State error: Invalid transition from Ready to Processing"},
  };
  for (const auto& c : cases) {
    auto next = apply_run_state_change(c.from, c.change);
    // The change is printed as its enum number, so a failing row reads like "Idle change 0" with
    // the number of that change.
    std::string label = std::string(session_state_name(c.from)) + " change " + std::to_string(int(c.change));
    if (c.to) {
      ASSERT_TRUE(next) << label;
      EXPECT_EQ(*next, *c.to) << label;
    } else {
      ASSERT_FALSE(next) << label;
      // The refusal carries the two states, from and to; state_error turns them into the text.
      // Idle with Pause gives "Invalid transition from Idle to Paused", which names the target
      // state and not the requested change.
      EXPECT_EQ(SessionManagerError::state_error(next.error()).message(), c.refusal) << label;
    }
  }
}

TEST(SessionManagerErrorTest, DisplayAndDebugTexts) {
  struct Case {
    SessionManagerError error;
    const char* text;
    const char* debug;
  };
  const std::vector<Case> cases = {
      {SessionManagerError::no_active_session(), "No active session", "NoActiveSession"},
      {SessionManagerError::invalid_title(), "Invalid session title", "InvalidTitle"},
      {SessionManagerError::todo_not_found("t1"), "Todo not found: t1", "TodoNotFound"},
      {SessionManagerError::session_not_active("m1"), "Session m1 is no longer active", "SessionNotActive"},
      {SessionManagerError::storage_error(storage::SessionStorageError::invalid_path("Invalid session ID")),
       "Storage error: Invalid path: Invalid session ID", "StorageError"},
      {SessionManagerError::state_error({Idle, Paused}), "State error: Invalid transition from Idle to Paused",
       "StateError"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug_name(), c.debug);
  }
}

class SessionManagerTest : public StoreTest {
 protected:
  // Built after the StoreTest base, so root() is ready when the manager takes it.
  SessionManager manager{root()};
};

TEST_F(SessionManagerTest, NoActiveMeeting) {
  EXPECT_EQ(run(manager.current_session_id()), std::nullopt);
  // With no current meeting even the empty id must not match, or a blank id would pass for the
  // current one.
  EXPECT_FALSE(run(manager.is_current_session("")));
  EXPECT_EQ(run(manager.current_session_state()), Idle);
  EXPECT_EQ(run(manager.fetch_session()).error().message(), "No active session");
  EXPECT_EQ(run(manager.pause_session()).error().message(), "No active session");
}

TEST_F(SessionManagerTest, CreatingWithoutAnAccountIsAStorageError) {
  auto created = run(manager.create_session_record("x"));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "Storage error: not signed in: no active account scope");
  // The refusal comes before any folder is made, so a failed creation leaves nothing behind to be
  // listed later.
  EXPECT_TRUE(fs::is_empty(dir() / "sessions"));
  EXPECT_EQ(run(manager.current_session_id()), std::nullopt);
}

TEST_F(SessionManagerTest, CreatedMeetingIsActiveAndIdle) {
  storage::set_active_account_scope(42);
  auto created = run(manager.create_session_record(std::nullopt));
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->state, Idle);
  // Without a name the meeting is called by its date and time to the minute. regex_match covers
  // the whole name, so added seconds or a prefix would fail here.
  EXPECT_TRUE(std::regex_match(created->name, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << created->name;
  EXPECT_EQ(run(manager.current_session_id()), created->id);
  EXPECT_TRUE(run(manager.is_current_session(created->id)));
  // Ids are compared exactly; a trailing space is not trimmed away.
  EXPECT_FALSE(run(manager.is_current_session(created->id + " ")));
  EXPECT_EQ(run(manager.current_session_state()), Idle);
  EXPECT_EQ(load_session_metadata(root(), created->id)->state, Idle);

  auto fetched = run(manager.fetch_session());
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, *created);
}

TEST_F(SessionManagerTest, PauseWhileIdleIsRefusedAndLeavesTheRecord) {
  storage::set_active_account_scope(42);
  auto created = run(manager.create_session_record("Planning"));
  ASSERT_TRUE(created);
  fs::path file = account_folder(42) / created->id / "session.json";
  // Comparing the whole file text also catches a rewrite that keeps the state but touches another
  // field, such as the update time.
  std::string before = testing::read_file(file);
  auto paused = run(manager.pause_session());
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().message(), "State error: Invalid transition from Idle to Paused");
  EXPECT_EQ(testing::read_file(file), before);
}

TEST_F(SessionManagerTest, PauseRecordingThenResetIsRefused) {
  storage::set_active_account_scope(42);
  auto created = run(manager.create_session_record("Planning"));
  ASSERT_TRUE(created);
  // Resume also starts a meeting that has never recorded: it takes Idle to Recording.
  ASSERT_EQ(run(manager.change_run_state(RunStateChange::Resume)).value(), Recording);

  auto paused = run(manager.pause_session());
  ASSERT_TRUE(paused) << paused.error().message();
  EXPECT_EQ(paused->state, Paused);
  EXPECT_EQ(load_session_metadata(root(), created->id)->state, Paused);
  auto again = run(manager.pause_session());
  ASSERT_TRUE(again) << "pausing a paused meeting succeeds";

  auto reset = run(manager.reset_run_state());
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().message(), "State error: Invalid transition from Paused to Idle");
  // Creating is bound by the run state as well. From Paused it fails with a StateError, and the
  // paused meeting must stay current so that it can still be resumed or finished.
  auto refused = run(manager.create_session_record("next"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SessionManagerError::Kind::StateError);
  EXPECT_EQ(run(manager.current_session_id()), created->id);
}

TEST_F(SessionManagerTest, CreatingAfterAFinishedMeetingStartsClean) {
  storage::set_active_account_scope(42);
  auto first = run(manager.create_session_record("First"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(run(manager.change_run_state(RunStateChange::Resume)));
  // Finish leaves the run state at Processing, from which a new meeting may be created, unlike
  // from Recording or Paused.
  ASSERT_TRUE(run(manager.change_run_state(RunStateChange::Finish)));
  // The first meeting has context files; the next one has none.
  auto record = load_session_metadata(root(), first->id);
  // The list is written to the stored record behind the manager's back; the manager sees it once
  // load_active_context_files reads it in.
  record->context_files = {"/notes.pdf"};
  ASSERT_TRUE(save_session_metadata(root(), *record));
  run(manager.load_active_context_files(first->id));
  EXPECT_EQ(run(manager.current_context_files()), std::vector<std::string>{"/notes.pdf"});
  run(manager.clear_active_meeting_caches());
  EXPECT_EQ(run(manager.current_context_files()), std::vector<std::string>{"/notes.pdf"})
      << "clearing the caches keeps the context files";

  auto second = run(manager.create_session_record("Second"));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(run(manager.current_session_state()), Idle);
  EXPECT_EQ(run(manager.current_session_id()), second->id);
  // The first meeting's files must not leak into the second, although clearing the caches above
  // did not remove them.
  EXPECT_TRUE(run(manager.current_context_files()).empty());

  // An id without a record leaves the list empty and raises no failure here.
  run(manager.load_active_context_files("no-such-meeting"));
  EXPECT_TRUE(run(manager.current_context_files()).empty());
}

}  // namespace
}  // namespace quorvil::sessions
