// Imports of a 30,000-line package killed at random moments: after every kill each meeting
// of the account opens whole (its record, its 30,000 lines, its to-dos and its import record),
// no half-written meeting is listed, and the next import leaves ".imports" empty. The first
// import's transcript is parsed line by line once; every later meeting's must be the same text
// but for its source key, byte for byte: more than a parse proves, at a fraction of its cost.
// Each kill is a draw of its own, so the count is how many moments one run samples, not what a
// kill proves: QUORVIL_SHARE_IMPORT_KILLS sets it (10 by default, each import of the package
// costing over a second of processor time in the checked build;
// tests/tools/share-import-kill-loop runs 200).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <random>
#include <set>

#include "core/json.h"
#include "sessions/session_listing.h"
#include "sharing_commands/shared_import.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/child_output.h"
#include "support/temp_dir.h"
#include "todos/todo_store.h"

namespace quorvil::sharing_commands {
namespace {

namespace fs = std::filesystem;
constexpr storage::UserId kUser = 5;
constexpr std::size_t kLines = 30'000;

sharing::SharedSessionPackage large_package() {
  sharing::SharedSessionPackage p;
  p.title = "Quarterly planning";
  p.meeting_date = "March 4, 2026";
  // Every tenth line is Ana's, with the speaker identity a sender's package gives it.
  for (std::size_t i = 0; i < kLines; ++i) {
    const bool ana = i % 10 == 1;
    std::string id = ana ? "spk1~" + std::string(32, 'a') + "~" + fmt::format("{:032x}", i) : "L" + std::to_string(i);
    p.transcript.push_back({std::move(id), i * 1000, std::nullopt, ana ? std::optional<std::string>("Ana") : std::nullopt,
                            "Line " + std::to_string(i) + " of the plan"});
  }
  sharing::SharedTodo todo;
  todo.id = "t1";
  todo.description = "Send the plan";
  todo.utterances = {"L0", "L2#passage:0:4"};
  todo.created_at = "2026-03-04T10:00:00Z";
  p.todos = {todo};
  p.notes = {{"n1", "## Plan\nShip it.", false, "a", "b"}};
  return p;
}

class ShareImportKillTest : public ::testing::Test {
 protected:
  ShareImportKillTest() { storage::set_active_account_scope(kUser); }
  ~ShareImportKillTest() override { storage::set_active_account_scope(std::nullopt); }

  storage::StorageRoot root() const { return storage::StorageRoot::active_account(m_dir.path() / "sessions"); }
  fs::path account() const { return m_dir.path() / "sessions" / storage::account_scope_for_user(kUser); }
  fs::path artifacts() const { return m_dir.path() / "artifacts"; }

  core::Result<std::string> import(const std::string& key) {
    return import_shared_package(root(), m_package, ImportSource{key, nullptr}, artifacts());
  }

  // Imports under new source keys until it is killed, a byte on `fd` as each one starts.
  [[noreturn]] void importer_loop(int fd) {
    for (int n = 0;; ++n) {
      const char mark = '+';
      if (::write(fd, &mark, 1) != 1) ::_exit(3);
      if (!import(fmt::format("kill-{}-{}", ::getpid(), n))) ::_exit(2);
    }
  }

  fs::path transcript_of(const std::string& id) const { return account() / id / "data" / "transcript.json"; }

  // The whole transcript of the first import, imported under `key`: its 30,000 lines parsed
  // here, and its text kept as the one every later import writes.
  void keep_first_transcript(const std::string& id, const std::string& key) {
    auto transcript = core::read_json_file(transcript_of(id));
    ASSERT_TRUE(transcript && transcript->size() == kLines) << id;
    m_first_transcript = testing::read_file(transcript_of(id));
    m_first_key = speaker_attempt(key);
    ASSERT_NE(m_first_transcript.find(m_first_key), std::string::npos) << "no line names the source " << key;
  }

  // How a line's speaker identity names the import it came from.
  static std::string speaker_attempt(const std::string& key) { return "\"attemptId\": \"shared:" + key + "\""; }

  // The first import's transcript as an import under `key` writes it.
  std::string transcript_for(const std::string& key) const {
    const auto attempt = speaker_attempt(key);
    std::string text;
    std::size_t from = 0;
    for (auto at = m_first_transcript.find(m_first_key); at != std::string::npos;
         at = m_first_transcript.find(m_first_key, from)) {
      text.append(m_first_transcript, from, at - from).append(attempt);
      from = at + m_first_key.size();
    }
    return text.append(m_first_transcript, from);
  }

  // Every listed meeting opens whole, and nothing but meetings and ".imports" is there. A
  // meeting once found whole is not read again: nothing writes it after its import.
  void expect_whole(int round) {
    auto listed = sessions::list_session_metadata(root(), std::nullopt);
    ASSERT_TRUE(listed) << listed.error().message();
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(account())) {
      if (entry.path().filename() == kImportsFolder) continue;
      ++folders;
      const auto id = entry.path().filename().string();
      if (!m_whole.insert(id).second) continue;
      auto record = storage::load_session_metadata(root(), id);
      ASSERT_TRUE(record) << id << ": " << record.error().message() << " (round " << round << ")";
      EXPECT_EQ(record->state, storage::SessionState::Ready);
      auto imported = core::read_json_file(entry.path() / "data" / "shared_import.json");
      ASSERT_TRUE(imported && imported->is_object() && imported->value("deliveryId", core::Json()).is_string())
          << id << " (round " << round << ")";
      ASSERT_TRUE(testing::read_file(transcript_of(id)) == transcript_for((*imported)["deliveryId"].get<std::string>()))
          << id << ": not the first import's transcript (round " << round << ")";
      auto todo_list = todos::read_session_todos(root(), id);
      ASSERT_TRUE(todo_list && todo_list->size() == 1) << id << " (round " << round << ")";
    }
    EXPECT_EQ(listed->size(), folders) << "round " << round;
  }

  testing::TempDir m_dir;
  std::set<std::string> m_whole;
  std::string m_first_transcript;
  std::string m_first_key;
  sharing::SharedSessionPackage m_package = large_package();
};

TEST_F(ShareImportKillTest, AfterEveryKillEachMeetingIsWholeAndTheNextImportClearsTheStaging) {
  const int kills = testing::kill_count("QUORVIL_SHARE_IMPORT_KILLS", 10);
  // The kills fall anywhere within about one import's length.
  const auto started = std::chrono::steady_clock::now();
  auto first = import("first");
  ASSERT_TRUE(first) << first.error().message;
  const auto one = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  keep_first_transcript(*first, "first");
  if (::testing::Test::HasFatalFailure()) return;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> delay_us(0, one.count() * 5 / 4);
  int left_staging = 0;
  for (int round = 0; round < kills; ++round) {
    ASSERT_TRUE(testing::kill_forked_after_steps(1, [this](int fd) { importer_loop(fd); },
                                                 std::chrono::microseconds(delay_us(random))))
        << "the importer never started (round " << round << ")";
    expect_whole(round);
    if (::testing::Test::HasFatalFailure()) return;
    std::error_code error;
    if (fs::exists(account() / kImportsFolder) && !fs::is_empty(account() / kImportsFolder, error)) ++left_staging;
    ASSERT_TRUE(import(fmt::format("after-{}", round)));
    EXPECT_TRUE(fs::is_empty(account() / kImportsFolder, error)) << "round " << round;
  }
  auto listed = sessions::list_session_metadata(root(), std::nullopt);
  ASSERT_TRUE(listed);
  std::printf("[share-import-kill] %d kills, %d left a staging folder, %zu meetings, one import %lld ms\n", kills,
              left_staging, listed->size(), static_cast<long long>(one.count() / 1000));
}

}  // namespace
}  // namespace quorvil::sharing_commands
