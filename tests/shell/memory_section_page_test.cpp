// The settings window's vocabulary memory under a private X server: an account's names and
// terms with the notice of an earlier meeting's addition; a learning run fills the memory to
// its 100 entries meanwhile, and after "memory:updated" the view lists the new entry with the
// "full" warning and the notice of the new meeting's addition under the meeting's title (the
// earlier meeting, gone, by its id).
#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_handle.h"
#include "memory/meeting_record.h"
#include "memory/vocabulary_file.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/gtk_host.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::GtkHost;

constexpr storage::UserId kMemoryPageUser = 5;
const char* kEntries =
    "return Array.from(document.querySelectorAll('[data-testid=\"memory-entry\"]')).length;";
const char* kLastEntry =
    "const all = document.querySelectorAll('[data-testid=\"memory-entry\"]');"
    "return all.length ? all[all.length - 1].textContent : null;";
const char* kWarning = "return document.querySelector('[data-testid=\"memory-warning\"]')?.textContent ?? null;";
const char* kNotice = "return document.querySelector('[data-testid=\"memory-notice\"]')?.textContent ?? null;";
const char* kUsed = "return document.querySelector('[data-testid=\"memory-used-count\"]')?.textContent ?? null;";

class MemorySectionPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    m_env.set("QUORVIL_DATA_DIR", m_dir.path().string());
    storage::set_active_account_scope(kMemoryPageUser);
  }
  void TearDown() override {
    if (host) (void)host->shell().close_window("settings");
    storage::set_active_account_scope(std::nullopt);
  }

  // 98 entries, a name and then terms.
  void remember() const {
    const auto folder = memory::memory_dir(kMemoryPageUser);
    std::string text = "## Names\n- Ada Lovelace\n\n## Terms\n";
    for (int i = 0; i < 97; ++i) text += "- Term" + std::to_string(i) + "\n";
    fs::create_directories(folder);
    testing::write_file(folder / "vocabulary.md", text);
  }
  // The meeting the next learning run takes its entry from, in the store of the window's
  // session manager.
  void make_source_meeting() const {
    storage::SessionMetadata record;
    record.id = "m2";
    record.name = "Quarterly planning";
    record.state = storage::SessionState::Ready;
    record.created_at = "2026-03-01T10:00:00+00:00";
    record.updated_at = record.created_at;
    const auto store = storage::resolve_sessions_root();
    fs::create_directories(storage::session_data_dir(store, record.id));
    auto saved = storage::save_session_metadata(store, record);
    ASSERT_TRUE(saved) << saved.error().message();
    using sessions::SessionManagerState;
    auto manager = std::make_shared<sessions::SessionManager>(store);
    auto managed = host->states().try_manage(std::make_shared<SessionManagerState>(SessionManagerState{manager}));
    ASSERT_TRUE(managed) << managed.error().message;
  }
  // A learning run of the account's memory from one meeting.
  void learn(const std::string& key, const std::string& meeting, memory::MemoryEntry entry) const {
    memory::MemoryJobContext context;
    context.account = kMemoryPageUser;
    const host::AppHandle app{&host->shell(), &host->states()};
    memory::record_meeting_vocabulary(app, context, key, meeting, memory::MeetingSection::Transcript, std::nullopt,
                                      {std::move(entry)});
  }

  GtkHost* host = nullptr;

 private:
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(MemorySectionPageTest, TheMemoryAndALearningRunMeanwhile) {
  remember();
  make_source_meeting();
  learn("earlier", "m1", {"Grace Hopper", memory::MemoryEntryKind::Name, memory::MemorySource::Speaker, std::nullopt});
  auto shown = host->open_shown("settings", {420, 90});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(host->shows("settings", kEntries, 99));
  EXPECT_TRUE(host->shows("settings", kWarning, nullptr));
  EXPECT_TRUE(host->shows("settings", kNotice, "Added from meeting m1: Grace Hopper"));

  learn("scored", "m2", {"Kubernetes", memory::MemoryEntryKind::Term, memory::MemorySource::Terminology, std::nullopt});
  ASSERT_TRUE(host->shows("settings", kEntries, 100));
  EXPECT_TRUE(host->shows("settings", kLastEntry, "KubernetesTerm \u00b7 From meeting terminology"));
  EXPECT_TRUE(host->shows("settings", kWarning,
                          "The memory is full (100 entries): nothing more is learned until entries are removed."));
  EXPECT_TRUE(host->shows("settings", kUsed, "Spellings a model request receives: 100"));
  EXPECT_TRUE(host->shows("settings", kNotice, "Added from meeting Quarterly planning: Kubernetes"));
  host->eval("settings",
             "document.querySelector('[data-testid=\"memory-section\"]').scrollIntoView({block: 'start'}); return 1;");
  ::testing::AssertionResult pictured = ::testing::AssertionFailure();
  EXPECT_TRUE(testing::wait_until([&] {
    pictured = testing::pictured(*host, "settings", "settings-vocabulary-memory",
                                 {"[data-testid=\"memory-warning\"]", "[data-testid=\"memory-notice\"]"});
    return static_cast<bool>(pictured);
  })) << pictured.message();
}

}  // namespace
}  // namespace quorvil::shell
