// The meeting-management check run in this process over a meeting store in its check root: a
// passing first run and its readback, and each refusal the issue lists.
#include "selfcheck/session_crud/session_crud_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/audio_pipeline.h"
#include "capture/audio_pipeline_state.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/session_crud/crud_records.h"
#include "support/run_task.h"
#include "support/session_command_fixture.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// Puts a capture pipeline in place, or takes it out, as a running recording holds one.
core::Task<void> hold_pipeline(capture::AudioPipelineState& pipelines, bool present) {
  // Waits for the pipeline lock and keeps it until the coroutine ends, so the change is made under
  // it. A default-built handle is enough, since the check under test refuses as soon as one is
  // present.
  auto held = co_await pipelines.lock();
  if (present) {
    *held.handle = std::make_unique<capture::AudioPipelineHandle>();
  } else {
    held.handle->reset();
  }
}

// Runs the check against the command fixture's app and account, with the fixture's folder as the
// check root.
class SessionCrudCheckTest : public sessions::SessionCommandTest {
 protected:
  // The check works on process-wide case state, which must be in place before a run and is cleared
  // again by the destructor. The pipeline state is registered with the app so that a test can put
  // a capture in it.
  SessionCrudCheckTest() : m_root(fs::canonical(dir())) {
    sealed_case::UiCheckCase record;
    record.which = 4;
    record.root = m_root;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    m_harness.states().manage(std::make_shared<capture::AudioPipelineState>());
  }
  ~SessionCrudCheckTest() override { sealed_case::clear_ui_check_case(); }

  // Runs the check to its end, with a limit of 60 seconds. A member of bodies replaces that one
  // command; those left out keep their defaults, which do the real work.
  core::Result<SessionCrudReport> run(bool readback, CrudCommandBodies bodies = {}) {
    return testing::run(run_session_crud_check(m_harness.app(), m_root, readback, std::move(bodies)),
                        std::chrono::seconds(60));
  }
  std::string code(bool readback, CrudCommandBodies bodies = {}) {
    auto report = run(readback, std::move(bodies));
    return report ? "passed" : report.error().message;
  }
  fs::path scoped() const { return account_folder(kUser); }
  // Lists every entry, stray files included. A folder that cannot be opened, such as one not yet
  // created, gives an empty list instead of an exception. The order is the directory's own, so
  // tests compare at most one name, or just the count.
  std::vector<std::string> meetings() const {
    std::vector<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it(scoped(), ec), end; !ec && it != end; it.increment(ec)) {
      ids.push_back(it->path().filename().string());
    }
    return ids;
  }
  // Reads the file directly because read_crud_checkpoint refuses a checkpoint carrying this
  // process's pid, as one from a run in this test does.
  SessionCrudCheckpoint checkpoint() const {
    auto json = core::parse_json_unique_keys(testing::read_file(m_root / kCrudCheckpointFile));
    return *core::read_json<SessionCrudCheckpoint>(*json);
  }
  // The checkpoint as another process would have written it.
  void hand_to_another_process() {
    // Only the pid changes, so the survivor, its digest and the report stay those of the real
    // first run.
    auto c = checkpoint();
    c.pid = static_cast<std::uint32_t>(::getpid()) + 1;
    fs::remove(m_root / kCrudCheckpointFile);
    ASSERT_TRUE(write_crud_checkpoint(m_root, c));
  }

  fs::path m_root;
};

TEST_F(SessionCrudCheckTest, AFirstRunLeavesTheSurvivorAndItsCheckpointAndAFreshProcessReadsThemBack) {
  auto first = run(false);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(capture_session_report_accepts(*first, false));
  const auto saved = checkpoint();
  EXPECT_EQ(saved.account, kUser);
  EXPECT_EQ(saved.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(saved.report, *first);
  // Two meetings were created and one deleted, so exactly the survivor remains.
  EXPECT_EQ(meetings(), std::vector<std::string>{saved.survivor});
  // The phase stays at the last step the run announced, the deletion.
  EXPECT_EQ(sealed_case::ui_check_case()->phase, "session_crud_deleting_inactive");

  // In the same process the checkpoint is not accepted.
  EXPECT_EQ(code(true), "crud_checkpoint_invalid");
  hand_to_another_process();
  // Kept to show that the readback leaves the checkpoint untouched.
  const std::string kept = testing::read_file(m_root / kCrudCheckpointFile);
  auto readback = run(true);
  ASSERT_TRUE(readback) << readback.error().message;
  EXPECT_TRUE(readback->fresh_process_readback);
  // A readback lists and loads once each, where the first run needs three lists and two loads.
  EXPECT_EQ(readback->list_commands, 1u);
  EXPECT_EQ(readback->load_commands, 1u);
  EXPECT_EQ(testing::read_file(m_root / kCrudCheckpointFile), kept);

  // A second first run in this root finds the checkpoint.
  EXPECT_EQ(code(false), "crud_fresh_checkpoint_required");
}

TEST_F(SessionCrudCheckTest, TheReadbackFindsAChangedSurvivorAnExtraMeetingAndADeletedOne) {
  ASSERT_EQ(code(false), "passed");
  hand_to_another_process();
  const std::string survivor = checkpoint().survivor;
  const fs::path notes = scoped() / survivor / "data" / "notes.json";
  const std::string original = testing::read_file(notes);
  std::string edited = original;
  // Changes exactly one byte whatever the file ends with, and keeps its length, so a comparison of
  // sizes would not notice it.
  edited.back() = edited.back() == ' ' ? '\n' : ' ';
  testing::write_file(notes, edited);
  EXPECT_EQ(code(true), "crud_survivor_changed");
  // With the survivor restored, the next refusal can only come from the additional meeting.
  testing::write_file(notes, original);
  make_meeting("2026-03-01_100000_Another", storage::SessionState::Ready);
  EXPECT_EQ(code(true), "crud_readback_list_mismatch");
  fs::remove_all(folder("2026-03-01_100000_Another"));
  // The list is now empty as well, but the code is that of the missing folder, so the survivor's
  // folder is looked up before the list is compared.
  fs::remove_all(scoped() / survivor);
  EXPECT_EQ(code(true), "crud_owned_session_missing");
}

TEST_F(SessionCrudCheckTest, NothingIsWrittenWithoutAnAccountOrWhileACaptureRuns) {
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(code(false), "crud_auth_required");
  // The account is put back so that the next refusal is due to the capture alone.
  storage::set_active_account_scope(kUser);
  auto pipelines = m_harness.states().try_state<capture::AudioPipelineState>();
  testing::run(hold_pipeline(*pipelines, true));
  EXPECT_EQ(code(false), "crud_capture_refused");
  testing::run(hold_pipeline(*pipelines, false));
  // Looked at after both refusals, so neither may have created a meeting or a checkpoint.
  EXPECT_TRUE(meetings().empty());
  EXPECT_FALSE(fs::exists(m_root / kCrudCheckpointFile));
}

TEST_F(SessionCrudCheckTest, AFirstRunNeedsAnEmptyStoreAndNoCheckpoint) {
  // An empty object is no valid checkpoint, yet the file's presence is enough to refuse a first
  // run.
  testing::write_file(m_root / kCrudCheckpointFile, "{}");
  EXPECT_EQ(code(false), "crud_fresh_checkpoint_required");
  fs::remove(m_root / kCrudCheckpointFile);
  // A plain file counts as content too: the store must have no entries at all, not merely no
  // meetings. The refused run leaves it in place.
  testing::write_file(scoped() / "stray.txt", "x");
  EXPECT_EQ(code(false), "crud_empty_storage_required");
  EXPECT_EQ(meetings(), std::vector<std::string>{"stray.txt"});
}

TEST_F(SessionCrudCheckTest, ARenameThatKeepsTheOldTitleStillDeletesAndThenFailsTheRule) {
  // Answers true without renaming anything, so the command counts as done and only the meetings
  // read back later show the old title.
  auto kept_title = [](sessions::SessionManager&, host::AppHandle, std::string,
                       std::string) -> core::Task<host::CommandEnvelope<core::Json>> {
    co_return host::CommandEnvelope<core::Json>::ok(core::Json(true));
  };
  EXPECT_EQ(code(false, CrudCommandBodies{.rename = kept_title}), "crud_acceptance_failed");
  // One meeting left means the delete still ran; the failed rule then keeps the checkpoint from
  // being written.
  EXPECT_EQ(meetings().size(), 1u);
  EXPECT_FALSE(fs::exists(m_root / kCrudCheckpointFile));
}

TEST_F(SessionCrudCheckTest, ATargetMadeActiveBeforeTheDeleteIsNotDeleted) {
  std::string target;
  // Records which meeting the check renames, since its id is generated during the run, then
  // performs the real rename. The load replacement relies on this having run first.
  auto note_target = [&target](sessions::SessionManager& manager, host::AppHandle app, std::string id,
                               std::string title) -> core::Task<CrudEnvelope> {
    target = id;
    co_return co_await sessions::rename_session_command(manager, app, id, std::move(title));
  };
  // After the survivor's load (the last before the delete) the target becomes the active one.
  auto activate_target = [&target](host::AppHandle app, sessions::SessionManager& manager, std::string id,
                                   std::optional<std::string> scope,
                                   std::optional<std::string> request) -> core::Task<CrudEnvelope> {
    auto answer = co_await sessions::load_session_view(app, manager, id, std::move(scope), std::move(request));
    // The renamed meeting is loaded as well, and that load changes nothing. Only loading the other
    // one makes the target current, after its answer was obtained, so the check still sees a
    // correct load.
    if (id != target) co_await manager.make_current_session(target);
    co_return answer;
  };
  EXPECT_EQ(code(false, CrudCommandBodies{.rename = note_target, .load = activate_target}),
            "crud_delete_current_refused");
  // Both meetings must survive: the refusal comes before anything is deleted.
  EXPECT_EQ(meetings().size(), 2u);
  EXPECT_TRUE(fs::is_directory(scoped() / target));
}

}  // namespace
}  // namespace quorvil::selfcheck
