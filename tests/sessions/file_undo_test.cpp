// Undoing the agent's edit of a file: the working copy gets its backup back byte for byte,
// the records of that working copy leave the lists, and every refusal changes nothing.
#include "sessions/file_undo_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "host/business_guard.h"
#include "sealed_case/ui_check_observations.h"
#include "sealed_case/ui_check_state.h"
#include "sessions/run_gate.h"
#include "storage/account_switch_lock.h"
#include "storage/file_system_seam.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;
using enum storage::SessionState;

// The two contents differ, so one read of notes.txt tells whether the undo has replaced it.
constexpr const char* kEdited = "edited bytes\n";
constexpr const char* kPristine = "pristine bytes\n";

// Each test works on one meeting folder with output/, backup/ and data/edited_files.json. There
// are two lists to watch: the stored one, read from that file, and the one the loaded session
// holds, read through held_ids(). The helpers are public because the refusal cases call them
// through a FileUndoTest&, which C++ does not allow for protected non-static members.
class FileUndoTest : public SessionCommandTest {
 public:
  static inline const std::string kId = "m1";

  fs::path output(const std::string& name) const { return folder(kId) / "output" / name; }
  fs::path backup(const std::string& name) const { return folder(kId) / "backup" / name; }
  fs::path list_path() const { return data(kId) / "edited_files.json"; }
  // Lies outside folder(kId), so removing the meeting does not remove it; the refusal loop clears
  // it separately.
  fs::path elsewhere() const { return dir() / "elsewhere"; }

  static Json record(const std::string& id, const fs::path& path, const fs::path& backup_path) {
    return {{"id", id},           {"path", path.string()}, {"name", path.filename().string()}, {"extension", "txt"},
            {"backupPath", backup_path.string()}, {"todoId", "t1"}, {"editedAt", "2026-03-01T10:00:00+00:00"}};
  }

  // A meeting whose notes.txt was edited (record e1) and whose other.txt was too (record e2).
  void seed(const std::function<void(Json&)>& change_list = {}) {
    // The files and the list are written before load_session, so that the loaded session holds the
    // list as stored.
    make_meeting(kId, Ready);
    write(output("notes.txt"), kEdited);
    write(backup("notes.txt"), kPristine);
    write(output("other.txt"), "other edited\n");
    write(backup("other.txt"), "other pristine\n");
    Json list = Json::array({record("e1", output("notes.txt"), backup("notes.txt")),
                             record("e2", output("other.txt"), backup("other.txt"))});
    // The hook gets the list with both records in it and before it is written, so a change made
    // here reaches the disk and the loaded session alike.
    if (change_list) change_list(list);
    write(list_path(), list.dump(2));
    auto answer = call("load_session", {{"sessionId", kId}});
    // A failed ASSERT leaves seed() only; the calling test goes on.
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    // Loading may send events of its own; from here on events() shows only what the test causes.
    clear_events();
  }

  // The paths are those of notes.txt whatever the id, so an id of another file gives arguments
  // that do not belong together.
  Json args(const std::string& id = "e1") const {
    return {{"fileId", id}, {"filePath", output("notes.txt").string()}, {"backupPath", backup("notes.txt").string()}};
  }

  // Asks the command instead of reading the file. The two can differ: in the "id twice" case the
  // stored list has three records while this still gives e1 and e2.
  std::vector<std::string> held_ids() {
    std::vector<std::string> ids;
    const Json answer = call("get_edited_files");
    for (const auto& file : answer["data"]) ids.push_back(file["id"]);
    return ids;
  }

  std::vector<std::string> temporary_files() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder(kId))) {
      if (entry.path().filename().string().starts_with(".tmp")) found.push_back(entry.path().string());
    }
    return found;
  }
};

// e3 names the same working copy as e1. Undoing e1 therefore takes both records out, and of e1, e2
// and e3 only e2 stays.
TEST_F(FileUndoTest, TheBackupComesBackAndEveryRecordOfTheWorkingCopyLeaves) {
  seed([this](Json& list) { list.push_back(record("e3", output("notes.txt"), backup("notes.txt"))); });
  // The restored event is sent to this window; the next test opens none and sees no event.
  ASSERT_TRUE(m_harness.shell().create_window({.label = "chatbot"}));
  call("undo_file_edit", args());
  EXPECT_EQ(read(output("notes.txt")), kPristine);
  // The backup is copied and not moved, so it is still there after the undo.
  EXPECT_EQ(read(backup("notes.txt")), kPristine);
  const auto stored = Json::parse(read(list_path()));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["id"], "e2");
  EXPECT_EQ(held_ids(), std::vector<std::string>{"e2"});
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].target, "chatbot");
  EXPECT_EQ(events()[0].event, "file-restored");
  EXPECT_EQ(events()[0].payload, Json("e1"));
  EXPECT_TRUE(temporary_files().empty());
  // Its records are gone: a second undo has nothing to undo.
  EXPECT_EQ(rejection("undo_file_edit", args()), "Storage error: Invalid path: Edited file record is missing or ambiguous");
}

TEST_F(FileUndoTest, WithoutAChatWindowTheUndoStillSucceedsQuietly) {
  seed();
  call("undo_file_edit", args());
  EXPECT_EQ(read(output("notes.txt")), kPristine);
  EXPECT_TRUE(events().empty());
}

// arrange may change the files on disk, the list about to be stored and the arguments about to be
// sent; error is the whole text expected back.
struct Refusal {
  const char* name;
  std::function<void(FileUndoTest&, Json& list, Json& args)> arrange;
  std::string error;
};

TEST_F(FileUndoTest, RefusalsLeaveTheWorkingCopyTheBackupAndTheListAsTheyWere) {
  const std::string mismatch = "Storage error: Invalid path: Undo paths do not match this session's independent output and backup";
  const std::string missing = "Storage error: Invalid path: Undo file is missing";
  const std::string ambiguous = "Storage error: Invalid path: Edited file record is missing or ambiguous";
  const std::vector<Refusal> cases = {
      {"unknown id", [](auto&, Json&, Json& a) { a["fileId"] = "nope"; }, ambiguous},
      {"id twice", [](auto& t, Json& l, Json&) { l.push_back(t.record("e1", t.output("other.txt"), t.backup("other.txt"))); },
       ambiguous},
      {"sent path names another file", [](auto& t, Json&, Json& a) { a["filePath"] = t.output("other.txt").string(); },
       mismatch},
      {"sent backup names another file", [](auto& t, Json&, Json& a) { a["backupPath"] = t.backup("other.txt").string(); },
       mismatch},
      {"sent path missing", [](auto& t, Json&, Json& a) { a["filePath"] = t.output("gone.txt").string(); }, missing},
      {"record without a backup", [](auto&, Json& l, Json& a) { l[0]["backupPath"] = ""; a["backupPath"] = ""; }, missing},
      {"working copy in backup/",
       [](auto& t, Json& l, Json& a) {
         // The record and the arguments name the same existing file, so they agree and only its
         // place in backup/ is left to refuse.
         l[0]["path"] = t.backup("other.txt").string();
         a["filePath"] = t.backup("other.txt").string();
       },
       mismatch},
      {"backup in output/",
       [](auto& t, Json& l, Json& a) {
         // As above, the record and the arguments agree; the backup exists but lies in output/.
         l[0]["backupPath"] = t.output("other.txt").string();
         a["backupPath"] = t.output("other.txt").string();
       },
       mismatch},
      {"working copy a hard link of its backup",
       [](auto& t, Json&, Json&) {
         // Both names are in their right folders but share one inode, so the backup is not
         // independent of the working copy.
         fs::remove(t.output("notes.txt"));
         fs::create_hard_link(t.backup("notes.txt"), t.output("notes.txt"));
       },
       mismatch},
      {"working copy a link",
       [](auto& t, Json&, Json&) {
         // The link leads to a regular file inside output/, so nothing but its being a link is
         // wrong.
         fs::rename(t.output("notes.txt"), t.output("real.txt"));
         fs::create_symlink(t.output("real.txt"), t.output("notes.txt"));
       },
       "Storage error: Invalid path: Staging destinations must be regular files, not links or directories"},
      {"data folder outside the meeting",
       [](auto& t, Json&, Json&) {
         fs::rename(t.data(t.kId), t.elsewhere());
         fs::create_directory_symlink(t.elsewhere(), t.data(t.kId));
       },
       "Storage error: Invalid path: Undo metadata is outside this session"},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    fs::remove_all(folder(kId));
    fs::remove_all(elsewhere());
    Json list;
    Json sent = args();
    // The unchanged list is copied out while the session loads it. arrange then changes the copy,
    // which is stored below without a reload, so the undo must judge by the stored list to refuse
    // "id twice".
    seed([&](Json& l) { list = l; });
    refusal.arrange(*this, list, sent);
    write(list_path(), list.dump(2));
    // Read after arrange, because a case may change the files itself: with the hard link the
    // working copy already reads as pristine.
    const auto working_before = read(output("notes.txt"));
    const auto backup_before = read(backup("notes.txt"));
    const auto list_before = read(list_path());
    EXPECT_EQ(rejection("undo_file_edit", sent), refusal.error);
    EXPECT_EQ(read(output("notes.txt")), working_before);
    EXPECT_EQ(read(backup("notes.txt")), backup_before);
    EXPECT_EQ(read(list_path()), list_before);
    EXPECT_EQ(held_ids(), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_TRUE(temporary_files().empty());
  }
}

// Fails by file name, so that the working copy's own renames go through and only storing the list
// fails.
class RefusedListSeam : public storage::FileSystemSeam {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (to.filename() == "edited_files.json") return std::make_error_code(std::errc::no_space_on_device);
    return storage::FileSystemSeam::rename(from, to);
  }
};

TEST_F(FileUndoTest, AListThatCannotBeStoredBringsTheEditedBytesBack) {
  seed();
  const auto list_before = read(list_path());
  // Put in place after seed(), so it bears on the undo alone. It is declared before scoped and so
  // outlives it.
  RefusedListSeam seam;
  storage::ScopedFileSystemSeam scoped(seam);
  EXPECT_TRUE(rejection("undo_file_edit", args()).starts_with("Storage error: IO error: "));
  EXPECT_EQ(read(output("notes.txt")), kEdited);
  EXPECT_EQ(read(list_path()), list_before);
  EXPECT_EQ(held_ids(), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_TRUE(temporary_files().empty());
}

// One guard at a time stands in the way: no session, a held run gate, a self-check state. The last
// call sends the same arguments with none of them and succeeds.
TEST_F(FileUndoTest, TheCommandsGuardsAnswerFirst) {
  EXPECT_EQ(rejection("undo_file_edit", args()), "No active session");
  seed();
  {
    // The gate is held to the end of this block, and the busy answer lasts no longer.
    auto gate = check_session_run_idle(kId, testing::run(storage::acquire_account_switch_read_guard()));
    ASSERT_TRUE(gate);
    EXPECT_EQ(rejection("undo_file_edit", args()), kRunGateBusy);
  }
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{.fresh_readback = true});
  EXPECT_EQ(rejection("undo_file_edit", args()), sealed_case::kFreshReadbackRefusal);
  sealed_case::install_ui_check_state(std::nullopt);
  EXPECT_EQ(read(output("notes.txt")), kEdited);
  call("undo_file_edit", args());
  EXPECT_EQ(read(output("notes.txt")), kPristine);
}

TEST_F(FileUndoTest, AUiSelfCheckTakesOnlyItsMeetingsUndoAtItsUndoStage) {
  struct Case {
    const char* name;
    std::optional<std::string> meeting;
    std::uint64_t stage;
    bool native_import;
    bool performed;
  };
  // Each later case changes one thing in the first. The undo itself succeeds in all of them; only
  // what the check records differs.
  for (const Case& c : {Case{"the check's meeting at the undo stage", kId, 8, false, true},
                        Case{"one stage early", kId, 7, false, false},
                        Case{"another meeting", "m9", 8, false, false},
                        Case{"the native import check", kId, 8, true, false}}) {
    SCOPED_TRACE(c.name);
    seed();
    sealed_case::UiCheckState state;
    state.session_id = c.meeting;
    state.stage = c.stage;
    if (c.native_import) state.native_import = sealed_case::NativeImportRecord{};
    sealed_case::install_ui_check_state(state);
    call("undo_file_edit", args());
    auto after = sealed_case::ui_check_state();
    // Cleared before the ASSERT below, so that a failure does not leave the state to later tests.
    sealed_case::install_ui_check_state(std::nullopt);
    ASSERT_TRUE(after);
    EXPECT_EQ(read(output("notes.txt")), kPristine);
    EXPECT_EQ(after->undo_performed, c.performed);
    EXPECT_EQ(after->report.undo_command, c.performed);
    // The undo is counted even a stage early or for another meeting. The native import check
    // counts it as an unexpected event instead.
    EXPECT_EQ(after->undo_commands, c.native_import ? 0u : 1u);
    EXPECT_EQ(after->native_import ? after->native_import->unexpected_events : 0u, c.native_import ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quorvil::sessions
