// The memory panel's commands through the command bridge, with the events they emit: the
// account guard, the answers and files of each change, the opener, the entry edit's three ways
// and the details of an entry's origins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "memory/account_memory.h"
#include "memory/memory_state.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The account that is signed in and that call() fills in; the refusal cases use 3 as the other
// account.
constexpr std::int64_t kPanelUser = 9;

// An event together with whether the memory lock could be taken at the moment it was emitted.
struct PanelEvent {
  Json payload;
  bool memory_lock_free = false;
};

class MemoryPanelCommandsTest : public ::testing::Test {
 protected:
  // The members exist by the time this body runs, so the data directory is set after the harness
  // is built but before any command reads it. The observer keeps only memory:updated events; the
  // checks for silence speak of those alone.
  MemoryPanelCommandsTest() {
    m_env.set("QUORVIL_DATA_DIR", m_dir.path().string());
    storage::set_active_account_scope(kPanelUser);
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event != "memory:updated") return;
      // Tries the lock without waiting, so an event emitted under it is recorded as such instead
      // of blocking the observer.
      std::unique_lock probe(memory_lock(), std::try_to_lock);
      std::lock_guard lock(m_mutex);
      m_events.push_back({event.payload, probe.owns_lock()});
    });
  }
  // The active account is shared by the whole process and must not leak into the next test.
  ~MemoryPanelCommandsTest() override { storage::set_active_account_scope(std::nullopt); }

  fs::path folder() const { return memory_dir(kPanelUser); }
  // A missing file gives nullopt, which is distinct from an empty one; revision() passes that
  // difference on.
  std::optional<std::string> vocabulary() const {
    const fs::path path = folder() / kVocabularyFileName;
    return fs::exists(path) ? std::optional(testing::read_file(path)) : std::nullopt;
  }
  void write_vocabulary(const std::string& text) const {
    fs::create_directories(folder());
    testing::write_file(folder() / kVocabularyFileName, text);
  }
  // The answer of `name` with the panel's account unless the payload names one.
  testing::CommandAnswer call(const std::string& name, Json payload) {
    if (!payload.contains("expectedUserId")) payload["expectedUserId"] = kPanelUser;
    auto answer = m_harness.call(name, payload);
    // Two kinds of failure are kept apart: here the bridge itself must answer, while a command's
    // own refusal arrives as an answer whose ok is false.
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : testing::CommandAnswer{};
  }
  // Expects the command to say no and returns its error text, so that tests can compare the exact
  // code.
  std::string refusal(const std::string& name, Json payload) {
    auto answer = call(name, std::move(payload));
    EXPECT_FALSE(answer.ok) << answer.value.dump();
    return answer.error_text();
  }
  // Returns a copy made under the mutex, so a late event can't change the list while a test walks
  // through it.
  std::vector<PanelEvent> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::string revision() const { return vocabulary_revision(vocabulary()); }

  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
  std::mutex m_mutex;
  std::vector<PanelEvent> m_events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness m_harness;
};

TEST_F(MemoryPanelCommandsTest, TheSwitchAnswersAndAnnouncesEvenUnchanged) {
  // Memory counts as enabled while no state is stored, so this call changes nothing. It creates no
  // folder, yet it still answers and emits an event.
  auto same = call("set_memory_enabled", {{"enabled", true}});
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(same.value["enabled"], true);
  EXPECT_FALSE(fs::exists(folder()));
  auto off = call("set_memory_enabled", {{"enabled", false}});
  EXPECT_EQ(off.value["enabled"], false);
  EXPECT_FALSE(read_memory_state(folder())->enabled);
  const auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& event : seen) {
    EXPECT_EQ(event.payload.dump(), R"({"accountId":9})");
    // A listener may read the memory as soon as it hears of the change, so the lock must be free
    // by then.
    EXPECT_TRUE(event.memory_lock_free);
  }
}

TEST_F(MemoryPanelCommandsTest, NoticesAndUndo) {
  ASSERT_TRUE(call("add_memory_entry", {{"term", "Kafka"}, {"kind", "term"}}).ok);
  State state = *read_memory_state(folder());
  // The notice is written straight into the state file, which gives the test a known id.
  state.notice = AdditionNotice{"n1", {"Kafka"}, std::nullopt};
  ASSERT_TRUE(write_memory_state(folder(), state));
  // An id that is no longer current isn't an error: the call succeeds and leaves n1 in place.
  auto stale = call("dismiss_memory_notice", {{"id", "n0"}});
  ASSERT_TRUE(stale.ok);
  EXPECT_EQ(stale.value["notice"]["id"], "n1");
  EXPECT_EQ(call("dismiss_memory_notice", {{"id", "n1"}}).value["notice"], nullptr);
  // Once the notice is dismissed, its id can't be used to undo. A null id then undoes the latest
  // change without reference to a notice.
  EXPECT_EQ(refusal("undo_memory_change", {{"noticeId", "n1"}}), "memory:edit_conflict");
  auto undone = call("undo_memory_change", {{"noticeId", nullptr}});
  ASSERT_TRUE(undone.ok);
  EXPECT_EQ(undone.value["entries"].size(), 0u);
  // Undoing the first addition leaves the template, not a missing file.
  EXPECT_EQ(vocabulary(), std::string(kVocabularyTemplate));
  EXPECT_EQ(refusal("undo_memory_change", Json::object()), "memory:edit_conflict");
}

TEST_F(MemoryPanelCommandsTest, RefusalsTouchNoFileAndAnnounceNothing) {
  const std::string long_meaning(241, 'm');
  const std::string text = "## Terms\n- Kafka\n";
  write_vocabulary(text);
  struct Case {
    const char* name;
    const char* command;
    Json payload;
    std::string answer;
  };
  // The order of checks shows in the first case: both the account and the meaning are wrong, and
  // the answer is about the meaning. Terms match exactly, so "kafka" doesn't find "Kafka". An edit
  // that carries a meaning needs a revision, and without one it counts as a conflict.
  const std::vector<Case> cases = {
      {"meaning too long, before the account", "add_memory_entry",
       {{"expectedUserId", 3}, {"term", "Helm"}, {"kind", "term"}, {"meaning", long_meaning}}, "memory:malformed"},
      {"a bell in the meaning", "add_memory_entry", {{"term", "Helm"}, {"kind", "term"}, {"meaning", "a\x07"}},
       "memory:malformed"},
      {"another account", "remove_memory_entry", {{"expectedUserId", 3}, {"term", "Kafka"}}, "memory:account_changed"},
      {"another account edits", "edit_memory_entry",
       {{"expectedUserId", 3}, {"original", "Kafka"}, {"term", "Redis"}}, "memory:account_changed"},
      {"letter case differs", "remove_memory_entry", {{"term", "kafka"}}, "memory:edit_conflict"},
      {"an invalid term", "add_memory_entry", {{"term", "a|b"}, {"kind", "term"}}, "memory:malformed"},
      {"rich edit without revision", "edit_memory_entry",
       {{"original", "Kafka"}, {"term", "Kafka"}, {"meaning", "log"}}, "memory:edit_conflict"},
      {"details of another account", "get_memory_entry_details", {{"expectedUserId", 3}, {"term", "Kafka"}},
       "memory:account_changed"},
      {"details of no entry", "get_memory_entry_details", {{"term", "kafka"}}, "memory:edit_conflict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.command, c.payload), c.answer);
  }
  // A number, a capitalised name and an object with a value other than null are refused. Only the
  // mention of the field is checked, not the full wording.
  for (const auto& kind : {Json(1), Json("Term"), Json({{"name", 1}})}) {
    auto answer = call("add_memory_entry", {{"term", "Helm"}, {"kind", kind}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.error_text().find("kind") != std::string::npos) << answer.error_text();
  }
  EXPECT_EQ(vocabulary(), text);
  // A change that got as far as saving could leave a previous copy behind, so its absence is
  // checked as well as the text. Naming account 3 must not create its folder either.
  EXPECT_FALSE(fs::exists(folder() / kPreviousVocabularyFileName));
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(fs::exists(memory_dir(3)));

  // With nobody signed in, the payload still names account 9, but the answer asks for a sign-in
  // instead of reporting a changed account.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(refusal("set_memory_enabled", {{"enabled", false}}), "Sign in to access meeting handoffs");
  EXPECT_EQ(refusal("edit_memory_entry", {{"original", "Kafka"}, {"term", "Redis"}}),
            "Sign in to access meeting handoffs");
}

TEST_F(MemoryPanelCommandsTest, AddingWithAMeaningAndWhatIsRemembered) {
  // Runs of white space shrink to one space and the ends are trimmed, in the term as well as in
  // the meaning. The kind may also come as an object with one key and a null value.
  auto added = call("add_memory_entry", {{"term", " Kubernetes  Engine "}, {"kind", {{"term", nullptr}}},
                                         {"meaning", "managed\tclusters\n"}});
  ASSERT_TRUE(added.ok) << added.error_text();
  EXPECT_EQ(added.value["entries"][0]["term"], "Kubernetes Engine");
  EXPECT_EQ(added.value["entries"][0]["provenance"]["meaning"], "managed clusters");
  auto again = call("add_memory_entry", {{"term", "Kubernetes Engine"}, {"kind", "name"}, {"meaning", "other"}});
  // Adding a known term again keeps the first kind and meaning, but it still succeeds and emits
  // the second event.
  EXPECT_EQ(again.value["entries"], added.value["entries"]);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(MemoryPanelCommandsTest, TheEntryEditsThreeWays) {
  write_vocabulary("## Terms\n- Kube\n- Kubernetes\n");
  // Taken right after the write, so the refusals below can't come from a stale revision.
  const std::string seen = revision();
  EXPECT_EQ(refusal("edit_memory_entry", {{"original", "Kube"}, {"term", "Kubernetes"}, {"kind", "term"},
                                          {"expectedRevision", seen}}),
            "memory:malformed");
  EXPECT_EQ(refusal("edit_memory_entry", {{"original", "Kube"}, {"term", "Kubernetes"}}), "memory:malformed");
  // Renaming to a term that exists merges the two only with a revision and without a kind. The two
  // calls above break one condition each and are refused; this one removes the Kube line.
  auto merged = call("edit_memory_entry", {{"original", "Kube"}, {"term", "Kubernetes"}, {"expectedRevision", seen}});
  ASSERT_TRUE(merged.ok) << merged.error_text();
  EXPECT_EQ(vocabulary(), "## Terms\n- Kubernetes\n");

  const std::string read = revision();
  // Changes the file behind the panel's back, which makes the revision just read stale. The edit
  // must then fail and leave the new Helm line alone.
  write_vocabulary("## Terms\n- Kubernetes\n- Helm\n");
  EXPECT_EQ(refusal("edit_memory_entry", {{"original", "Kubernetes"}, {"term", "K8s"}, {"expectedRevision", read},
                                          {"meaning", "clusters"}}),
            "memory:edit_conflict");
  EXPECT_EQ(vocabulary(), "## Terms\n- Kubernetes\n- Helm\n");
  // A null revision skips the comparison and makes this a plain rename that keeps the line's
  // position.
  auto plain = call("edit_memory_entry", {{"original", "Helm"}, {"term", "Helm Charts"}, {"expectedRevision", nullptr}});
  ASSERT_TRUE(plain.ok) << plain.error_text();
  EXPECT_EQ(vocabulary(), "## Terms\n- Kubernetes\n- Helm Charts\n");
  // An edit to the same term with a fresh revision isn't taken for a clash with itself.
  auto same = call("edit_memory_entry", {{"original", "Helm Charts"}, {"term", "Helm Charts"}, {"kind", "term"},
                                         {"expectedRevision", revision()}, {"aliases", nullptr}});
  ASSERT_TRUE(same.ok) << same.error_text();
  // The merge, the rename and the unchanged edit emit one event each; the refusals emit none.
  EXPECT_EQ(events().size(), 3u);
}

TEST_F(MemoryPanelCommandsTest, DetailsOfOrigins) {
  storage::SessionMetadata record;
  record.id = "kept";
  record.name = "Platform sync";
  record.created_at = "2026-03-01T10:00:00+00:00";
  record.updated_at = record.created_at;
  // Resolved from the data directory set by the fixture, so the meeting record lands where the
  // command will look for it.
  const auto store = storage::resolve_sessions_root();
  fs::create_directories(storage::session_data_dir(store, record.id));
  ASSERT_TRUE(storage::save_session_metadata(store, record));
  write_vocabulary("## Terms\n- Kafka\n- Helm\n- Redis\n- Bare\n");
  // Must follow the write of the vocabulary: the lines below dereference the provenance that
  // loading gives each listed term.
  State state = load_memory(folder())->state;
  const auto meeting = [](std::string id) {
    return MemoryOrigin{MemoryActor::Quorvil, MeetingLocation{std::move(id), MeetingSection::Transcript, "l4"}, 1700,
                        std::nullopt};
  };
  // Three meeting ids: one saved above, one that was not saved, and "..", which as a path
  // component would lead out of the sessions folder.
  state.observed["Kafka"].provenance->added = meeting("kept");
  state.observed["Helm"].provenance->added = meeting("gone");
  state.observed["Redis"].provenance->added = meeting("..");
  // Leaves just the entry's source, with no record of who added it or when.
  state.observed["Bare"].provenance.reset();
  state.observed["Bare"].source = MemorySource::Speaker;
  ASSERT_TRUE(write_memory_state(folder(), state));
  const std::string scope = storage::account_scope_for_user(kPanelUser);
  // The dumped text is compared, so the order of the fields counts too. The spaces around the term
  // are ignored, and the title comes from the saved meeting, not from the memory state.
  EXPECT_EQ(call("get_memory_entry_details", {{"term", " Kafka "}}).value.dump(),
            R"({"added":{"actor":"quorvil","source":"transcript","recordedAt":1700,"meeting":{"sessionId":"kept",)"
            R"("title":"Platform sync","accountScope":")" +
                scope + R"(","itemId":"l4"},"meetingUnavailable":false},"lastEdited":null})");
  // Both ids end in the same answer: the meeting is null, but the actor, source and time remain.
  for (const char* gone : {"Helm", "Redis"})
    EXPECT_EQ(call("get_memory_entry_details", {{"term", gone}}).value.dump(),
              R"({"added":{"actor":"quorvil","source":"transcript","recordedAt":1700,"meeting":null,)"
              R"("meetingUnavailable":true},"lastEdited":null})");
  // With no provenance the answer is built from the source alone, so the time is null and the
  // meeting counts as unavailable.
  EXPECT_EQ(call("get_memory_entry_details", {{"term", "Bare"}}).value.dump(),
            R"({"added":{"actor":"quorvil","source":"speaker","recordedAt":null,"meeting":null,)"
            R"("meetingUnavailable":true},"lastEdited":null})");
  EXPECT_TRUE(events().empty());
}

TEST_F(MemoryPanelCommandsTest, OpeningTheFile) {
  const fs::path bin = m_dir.path() / "bin";
  const fs::path record = m_dir.path() / "opened.txt";
  // Stands in for the desktop's opener and records its argument. printf '%s' adds no newline, so
  // the record equals the path exactly.
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + "\"\nexit 0\n");
  testing::write_file(bin / "fails" / "xdg-open", "#!/bin/sh\nexit 3\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ::chmod((bin / "fails" / "xdg-open").c_str(), 0755);
  // PATH holds just this directory, so a real xdg-open can't be found and started.
  m_env.set("PATH", bin.string());
  auto opened = call("open_memory_file", Json::object());
  ASSERT_TRUE(opened.ok) << opened.error_text();
  EXPECT_EQ(opened.value, nullptr);
  // Opening creates the missing file from the template first, so the opener gets a path that
  // exists.
  EXPECT_EQ(vocabulary(), std::string(kVocabularyTemplate));
  EXPECT_EQ(vocabulary()->size(), 355u);
  const std::string path = (folder() / kVocabularyFileName).string();
  // The content is compared inside the wait because the shell creates the record before printf
  // fills it; waiting for existence alone could read an empty file.
  EXPECT_TRUE(testing::wait_until([&] { return fs::exists(record) && testing::read_file(record) == path; }));

  m_env.set("PATH", (bin / "fails").string());
  EXPECT_EQ(refusal("open_memory_file", Json::object()), "Could not open vocabulary memory: xdg-open exited with status 3");
  fs::remove(folder() / kVocabularyFileName);
  // The link leads to a readable regular file, so it is refused for being a link. The failing
  // opener is still on PATH, yet its status isn't reported: the check comes before the launch.
  fs::create_symlink(record, folder() / kVocabularyFileName);
  EXPECT_EQ(refusal("open_memory_file", Json::object()), "memory:read_failed");
  fs::remove(folder() / kVocabularyFileName);
  fs::create_directory(folder() / kVocabularyFileName);
  EXPECT_EQ(refusal("open_memory_file", Json::object()), "memory:read_failed");
  // Even the first call, which created the file, emits no event.
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace quorvil::memory
