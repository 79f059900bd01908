// The snapshot's bytes as the front end receives them, for the states a memory folder can be in.
#include "memory/memory_snapshot_json.h"

#include <gtest/gtest.h>

#include "memory/memory_state.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// Gives each test its own data directory and makes account 0 the active one. The snapshot is asked
// for without naming an account, so the active scope decides which folder is read. The destructor
// clears the scope so that it does not leak into the next test.
class MemorySnapshotJsonTest : public ::testing::Test {
 protected:
  MemorySnapshotJsonTest() : m_env("QUORVIL_DATA_DIR", m_dir.path().string()) { storage::set_active_account_scope(0); }
  ~MemorySnapshotJsonTest() override { storage::set_active_account_scope(std::nullopt); }
  fs::path folder() const { return memory_dir(0); }
  // On failure this records the error message and returns an empty string, so the caller's
  // comparison fails as well instead of reading a missing value.
  std::string settings() const {
    auto answer = get_memory_settings();
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? answer->dump() : std::string();
  }
  // Writes bullets t0 to t(count - 1) under a lone Terms heading. The folder has to be created
  // first, because nothing has made it at this point.
  void write_terms(int count) const {
    std::string text = "## Terms\n";
    for (int i = 0; i < count; ++i) text += "- t" + std::to_string(i) + "\n";
    fs::create_directories(folder());
    testing::write_file(folder() / "vocabulary.md", text);
  }
  // Must stay declared before m_env, whose initializer takes this directory's path. Members are
  // destroyed in reverse, so the environment variable goes back before the directory does.
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(MemorySnapshotJsonTest, AFolderWithoutFiles) {
  // With an account but no files, memory is on and the revision is the one that stands for an
  // absent vocabulary.
  EXPECT_EQ(settings(),
            R"({"accountId":0,"enabled":true,"entries":[],"notice":null,"warning":null,)"
            R"("revision":"6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",)"
            R"("canUndo":false,"usedCount":0})");
  // With no account there is no folder to report on: the id is null, memory is off and the
  // revision is empty.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(settings(), R"({"accountId":null,"enabled":false,"entries":[],"notice":null,"warning":null,)"
                        R"("revision":"","canUndo":false,"usedCount":0})");
}

TEST_F(MemorySnapshotJsonTest, AnUnreadableVocabularyBesideASwitchedOffState) {
  State state;
  state.enabled = false;
  ASSERT_TRUE(write_memory_state(folder(), state));
  // A directory under the file's name exists but cannot be read as text, which gives read_failed
  // rather than the result for an absent file. The state file is still read, so enabled shows the
  // stored false.
  fs::create_directories(folder() / "vocabulary.md");
  EXPECT_EQ(settings(), R"({"accountId":0,"enabled":false,"entries":[],"notice":null,"warning":"read_failed",)"
                        R"("revision":"","canUndo":false,"usedCount":0})");
}

TEST_F(MemorySnapshotJsonTest, FullFromAHundredEntries) {
  // The warning is compared as dumped JSON, hence the inner quotes around full. At 99 entries it
  // is null, and the hundredth entry brings it.
  for (const auto& [count, warning] : {std::pair{99, "null"}, std::pair{100, "\"full\""}}) {
    write_terms(count);
    auto json = core::Json::parse(settings());
    EXPECT_EQ(json["entries"].size(), static_cast<std::size_t>(count));
    EXPECT_EQ(json["warning"].dump(), warning);
    EXPECT_EQ(json["usedCount"], std::min(count, 100));
  }
}

TEST(MemorySnapshotKeysTest, KeyOrdersSurviveARoundTrip) {
  MemoryEntry entry{"Ada", MemoryEntryKind::Name, MemorySource::Correction, std::nullopt};
  MemoryOrigin origin{MemoryActor::Quorvil, OriginLocation{}, std::nullopt, std::nullopt};
  origin.location = MeetingLocation{"m1", MeetingSection::Transcript, std::nullopt};
  entry.provenance = MemoryProvenance{origin, std::nullopt, "Ada said", std::nullopt, {{"Ader", "Ader here"}}};
  MemorySnapshot snapshot;
  // canUndo and usedCount are left at their defaults. The expected text has a usedCount of 0
  // beside two entries, so the writer copies the field and does not count.
  snapshot.account_id = 3;
  snapshot.enabled = true;
  snapshot.entries = {entry, MemoryEntry{"Bo", MemoryEntryKind::Term, MemorySource::Manual, std::nullopt}};
  snapshot.notice = AdditionNotice{"n1", {"Ada"}, std::nullopt};
  snapshot.revision = "r";
  // The snapshot's own keys are in camel case (accountId, sessionId), while the entries inside
  // keep the snake case of the stored records, such as session_id. Bo has no provenance and
  // therefore no such key.
  const std::string expected =
      R"({"accountId":3,"enabled":true,"entries":[{"term":"Ada","kind":"name","source":"correction",)"
      R"("provenance":{"added":{"actor":"quorvil","location":{"kind":"meeting","session_id":"m1",)"
      R"("section":"transcript","item_id":null},"recorded_at":null},"last_edited":null,)"
      R"("example_context":"Ada said","aliases":[{"term":"Ader","quote":"Ader here"}]}},)"
      R"({"term":"Bo","kind":"term","source":"manual"}],"notice":{"id":"n1","terms":["Ada"],"sessionId":null},)"
      R"("warning":null,"revision":"r","canUndo":false,"usedCount":0})";
  const auto json = memory_snapshot_to_json(snapshot);
  EXPECT_EQ(json.dump(), expected);
  auto read_back = memory_entry_from_json(core::Json::parse(json["entries"][0].dump()));
  // Comparing dumped text rather than values makes a change in key order fail too.
  EXPECT_EQ(to_json(read_back).dump(), json["entries"][0].dump());
}

}  // namespace
}  // namespace quorvil::memory
