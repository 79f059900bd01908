/*
 * Runs the commands that create, rename, delete and show a meeting, and compares the answer, the
 * events and the folder on disk after each. Creating a meeting makes it the current one, which the
 * tests build on when they record into it, attach files or delete it. Refused commands are checked
 * for what they must leave alone as well as for their error text. The folder-opening tests put a
 * small script in front of the real opener, so no window appears.
 */
#include "sessions/session_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/transition_lock.h"
#include "storage/session_record.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::run;
using enum storage::SessionState;

class SessionCommandsTest : public SessionCommandTest {
 protected:
  // Returns the id the command chose; the id is not known beforehand, so tests must take it from
  // the answer.
  std::string create(const std::string& name) {
    auto answer = call("create_session", {{"sessionName", name}});
    EXPECT_TRUE(answer["success"].get<bool>()) << answer.dump();
    return answer["data"]["id"].get<std::string>();
  }
  // The created meeting, recording.
  std::string recording(const std::string& name) {
    auto id = create(name);
    // Works on the current meeting, so it has to follow create(), which leaves the new meeting
    // current and idle.
    EXPECT_TRUE(run(m_manager->change_run_state(RunStateChange::Resume)));
    return id;
  }
  // Counts every entry of the account folder. The iterator throws when that folder is missing, so
  // it must exist before this is called.
  std::size_t folders() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(account_folder(kUser))) ++n;
    return n;
  }
};

TEST_F(SessionCommandsTest, CreateAnswersTheMeetingAndPublishesItsStateAndItsEmptyFiles) {
  auto answer = call("create_session", {{"sessionName", "Planning"}});
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  const auto id = answer["data"]["id"].get<std::string>();
  EXPECT_EQ(answer["data"]["name"], "Planning");
  EXPECT_EQ(answer["data"]["state"], "idle");
  EXPECT_TRUE(fs::exists(folder(id) / "session.json"));
  auto names = event_names();
  // Looks for the first occurrence of each name and compares positions: the state event must come
  // before the file list.
  auto state_at = std::find(names.begin(), names.end(), "session:state_changed");
  auto files_at = std::find(names.begin(), names.end(), "context_files:updated");
  ASSERT_NE(state_at, names.end());
  ASSERT_NE(files_at, names.end());
  EXPECT_LT(state_at, files_at);
  EXPECT_EQ(payloads("context_files:updated").front(), Json({{"files", Json::array()}}));
  EXPECT_EQ(run(m_manager->current_session_id()), id);

  // Called without an id, since get_session answers the current meeting.
  auto got = call("get_session");
  EXPECT_EQ(got["data"]["id"], id);
}

TEST_F(SessionCommandsTest, CreateDuringARecordingTransitionMakesNothing) {
  // Made by hand because the refused command will not create it, and folders() needs it.
  fs::create_directories(account_folder(kUser));
  // Held by this variable until the test ends, so the command meets a taken lock and must answer
  // at once.
  auto busy = host::recording_transition_lock().try_acquire();
  ASSERT_TRUE(busy);
  auto answer = call("create_session");
  EXPECT_EQ(answer, Json({{"success", false}, {"error", std::string(host::kTransitionInProgress)}}));
  // A refusal for a running transition sends no error event, unlike the rename and delete failures
  // below.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(folders(), 0u);
}

TEST_F(SessionCommandsTest, GetSessionWithoutACurrentMeeting) {
  EXPECT_EQ(call("get_session"), Json({{"success", false}, {"error", "No active session"}}));
}

TEST_F(SessionCommandsTest, RenameRefusesTitlesThatCleanToNothingOrAPlaceholder) {
  const auto id = create("Planning");
  // The titles of spaces and dots clean to nothing; the others are placeholders, recognised in
  // lower case and in the form with a date and time too.
  for (const char* title : {"Untitled Session", "   ", " ... ", "untitled", "Meeting 2026-03-01 10:00"}) {
    SCOPED_TRACE(title);
    // Cleared in each round so that exactly one error event can be expected per title.
    clear_events();
    auto answer = call("rename_session", {{"sessionId", id}, {"newTitle", title}});
    EXPECT_EQ(answer, Json({{"success", false}, {"error", "Invalid session title"}}));
    const auto errors = payloads("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], "Failed to rename session: Invalid session title");
    EXPECT_EQ(errors[0]["code"], "ERROR");
    EXPECT_TRUE(payloads("session:metadata_updated").empty());
    EXPECT_EQ(load_session_metadata(root(), id)->name, "Planning");
  }
}

TEST_F(SessionCommandsTest, RenameStoresTheCleanedTitleAndAnnouncesIt) {
  const auto id = create("Planning");
  auto record = *load_session_metadata(root(), id);
  // Set by hand so the test can see the rename clear it: a title chosen by the user is no longer
  // provisional.
  record.name_is_provisional = true;
  ASSERT_TRUE(save_session_metadata(root(), record));
  clear_events();
  // Outer spaces, the line break, the quotes and the final full stop all go, leaving Budget
  // review.
  auto answer = call("rename_session", {{"sessionId", id}, {"newTitle", "  \"Budget review.\"\n"}});
  EXPECT_EQ(answer, Json({{"success", true}, {"data", nullptr}}));
  const auto stored = *load_session_metadata(root(), id);
  EXPECT_EQ(stored.name, "Budget review");
  EXPECT_FALSE(stored.name_is_provisional);
  // Only the title changes; the id, and with it the way to find the meeting, stays.
  EXPECT_EQ(stored.id, id);
  EXPECT_EQ(event_names(), std::vector<std::string>{"session:metadata_updated"});
  EXPECT_EQ(payloads("session:metadata_updated")[0],
            Json({{"sessionId", id}, {"title", "Budget review"}, {"source", "user"}}));
}

TEST_F(SessionCommandsTest, RenameOfAMissingMeetingIsAStorageError) {
  auto answer = call("rename_session", {{"sessionId", "nowhere"}, {"newTitle", "Budget"}});
  ASSERT_FALSE(answer["success"].get<bool>());
  const auto text = answer["error"].get<std::string>();
  EXPECT_TRUE(text.starts_with("Storage error: ")) << text;
  // at(0) throws when no event was sent, which fails the test rather than reading past the end.
  EXPECT_EQ(payloads("error").at(0)["message"], "Failed to rename session: " + text);
}

TEST_F(SessionCommandsTest, DeletingTheRecordingMeetingIsRefused) {
  const auto id = recording("Live");
  clear_events();
  auto answer = call("delete_session", {{"sessionId", id}});
  // The text names the transition that deletion would need, from Recording to Idle, and the same
  // text is repeated in the error event.
  const std::string text = "State error: Invalid transition from Recording to Idle";
  EXPECT_EQ(answer, Json({{"success", false}, {"error", text}}));
  EXPECT_EQ(payloads("error").at(0)["message"], "Failed to delete session: " + text);
  EXPECT_TRUE(fs::exists(folder(id)));
  EXPECT_EQ(run(m_manager->current_session_id()), id);
}

TEST_F(SessionCommandsTest, DeletingAnotherMeetingDuringARecordingLeavesTheRecordingAlone) {
  // Stored on disk only and never opened, so deleting it must not touch what the manager holds for
  // the recording.
  make_meeting("older", Ready);
  const auto id = recording("Live");
  ASSERT_TRUE(call("add_context_files", {{"paths", {"/tmp/agenda.md"}}})["success"].get<bool>());
  auto answer = call("delete_session", {{"sessionId", "older"}});
  EXPECT_EQ(answer, Json({{"success", true}, {"data", nullptr}}));
  EXPECT_FALSE(fs::exists(folder("older")));
  EXPECT_EQ(run(m_manager->current_session_id()), id);
  EXPECT_EQ(run(m_manager->current_session_state()), Recording);
  EXPECT_EQ(run(m_manager->current_context_files()), std::vector<std::string>{"/tmp/agenda.md"});
}

TEST_F(SessionCommandsTest, DeletingTheReadyActiveMeetingForgetsIt) {
  const auto id = create("Done");
  ASSERT_TRUE(call("add_context_files", {{"paths", {"/tmp/agenda.md"}}})["success"].get<bool>());
  auto answer = call("delete_session", {{"sessionId", id}});
  EXPECT_TRUE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_FALSE(fs::exists(folder(id)));
  // Deleting the current meeting clears the id, the state, the transcript and the notes together,
  // so no later command acts on a folder that is gone.
  EXPECT_EQ(run(m_manager->current_session_id()), std::nullopt);
  EXPECT_EQ(run(m_manager->current_session_state()), Idle);
  EXPECT_TRUE(run(m_manager->active_transcript()).empty());
  EXPECT_TRUE(run(m_manager->active_notes()).empty());
  // The attachments are the window's, not the meeting's: they stay.
  EXPECT_EQ(run(m_manager->current_context_files()), std::vector<std::string>{"/tmp/agenda.md"});
}

TEST_F(SessionCommandsTest, DeleteFindsAFolderByTheIdItsRecordCarries) {
  auto record = make_meeting("2026-03-01_100000", Ready);
  // After this no folder bears the id as its name. Only the session.json inside still carries it,
  // so the deletion has to look into the records.
  fs::rename(folder("2026-03-01_100000"), folder("renamed-by-hand"));
  // A second meeting shows that the search removes the matching folder and no other.
  make_meeting("other", Ready);
  auto answer = call("delete_session", {{"sessionId", "2026-03-01_100000"}});
  EXPECT_TRUE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_FALSE(fs::exists(folder("renamed-by-hand")));
  EXPECT_TRUE(fs::exists(folder("other")));
}

TEST_F(SessionCommandsTest, DeleteRefusesPathsAndAcceptsUnknownIds) {
  make_meeting("kept", Ready);
  struct Case {
    std::string id;
    Json answer;
  };
  // Ids with a path separator are refused before anything is deleted. An id that is merely unknown
  // counts as success, so deleting twice does no harm.
  const std::vector<Case> cases = {
      {"../x", Json({{"success", false}, {"error", "Storage error: Invalid path: Invalid session ID"}})},
      {"a/b", Json({{"success", false}, {"error", "Storage error: Invalid path: Invalid session ID"}})},
      {"unknown", Json({{"success", true}, {"data", nullptr}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    clear_events();
    EXPECT_EQ(call("delete_session", {{"sessionId", c.id}}), c.answer);
    // The refused ids send one error event each, the accepted one none.
    EXPECT_EQ(payloads("error").size(), c.answer["success"].get<bool>() ? 0u : 1u);
    EXPECT_TRUE(fs::exists(folder("kept")));
  }
}

TEST_F(SessionCommandsTest, DeleteDuringARecordingTransitionDeletesNothing) {
  make_meeting("kept", Ready);
  auto busy = host::recording_transition_lock().try_acquire();
  ASSERT_TRUE(busy);
  EXPECT_EQ(call("delete_session", {{"sessionId", "kept"}}),
            Json({{"success", false}, {"error", std::string(host::kTransitionInProgress)}}));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(fs::exists(folder("kept")));
}

TEST_F(SessionCommandsTest, OpenFolderRefusesIdsBeforeLookingThemUp) {
  struct Case {
    std::string id;
    std::string error;
  };
  // The first four ids are refused by their form alone; even ..hidden, which has no separator,
  // fails for its leading dots. Only the last is well formed and gets as far as the lookup, so its
  // error names a folder.
  const std::vector<Case> cases = {
      {"", "Invalid session id: "},
      {"a/b", "Invalid session id: a/b"},
      {"a\\b", "Invalid session id: a\\b"},
      {"..hidden", "Invalid session id: ..hidden"},
      {"missing", "Session folder not found: " + folder("missing").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(call("open_session_folder", {{"sessionId", c.id}}), Json({{"success", false}, {"error", c.error}}));
  }
  // Errors of this command are in the answer only; no error event goes with them.
  EXPECT_TRUE(events().empty());
}

// An xdg-open first on PATH that records its arguments and ends with `code`.
class OpenFolderTest : public SessionCommandsTest {
 protected:
  void install_opener(int code) {
    const auto bin = dir() / "bin";
    fs::create_directories(bin);
    std::ofstream script(bin / "xdg-open");
    // The script prints each argument on a line of its own, so the number of lines in the file
    // equals the number of arguments.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir() / "opened").string()
           << "'\nexit " << code << "\n";
    // Closing writes out the buffered text; the script has to be complete before a command runs
    // it.
    script.close();
    // A file made by a stream is not executable, and the search through PATH would pass over it.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Placed in front, so this script is found before an installed one, and the rest of PATH still
    // works.
    m_path.set("PATH", bin.string() + ":" + std::string(std::getenv("PATH")));
  }
  // A member rather than a local variable, so that it outlives install_opener() and is still there
  // when the command runs.
  testing::ScopedEnv m_path;
};

TEST_F(OpenFolderTest, TheOpenerGetsTheMeetingFolderAsItsOnlyArgument) {
  make_meeting("2026-03-01_100000", Ready);
  install_opener(0);
  EXPECT_EQ(call("open_session_folder", {{"sessionId", "2026-03-01_100000"}}), Json({{"success", true}, {"data", nullptr}}));
  // One line, ending in one line break, proves a single argument.
  EXPECT_EQ(read(dir() / "opened"), folder("2026-03-01_100000").string() + "\n");
  EXPECT_TRUE(events().empty());
}

TEST_F(OpenFolderTest, AFailingOpenerIsReported) {
  make_meeting("m1", Ready);
  // The number 3 has to turn up again in the error, which shows that the opener's exit status is
  // waited for.
  install_opener(3);
  EXPECT_EQ(call("open_session_folder", {{"sessionId", "m1"}}),
            Json({{"success", false}, {"error", "Failed to open folder: xdg-open exited with status 3"}}));
}

}  // namespace
}  // namespace quorvil::sessions
