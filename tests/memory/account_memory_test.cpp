/*
 * Checks how the signed-in account's memory is read, shared between nested tasks, turned into
 * vocabulary hints and respelled after corrections. The fixture points the data directory at a
 * temporary folder and signs in account 7, and both settings are process-wide state that the reads
 * depend on. Tests that touch the file write it first and then read through the account, while the
 * hint and respelling tests work on entries built in memory. A damaged file or a missing account
 * still yields a snapshot, so its fields carry the outcome.
 */
#include "memory/account_memory.h"

#include <gtest/gtest.h>

#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

class AccountMemoryTest : public ::testing::Test {
 protected:
  // The environment must name the temporary folder before anything is read, as memory_dir(7) has
  // to lie inside it.
  AccountMemoryTest() : m_env("QUORVIL_DATA_DIR", m_dir.path().string()) { storage::set_active_account_scope(7); }
  // The scope outlives the fixture unless cleared, and later tests would start signed in as
  // account 7.
  ~AccountMemoryTest() override { storage::set_active_account_scope(std::nullopt); }
  void write_vocabulary(const std::string& text) const {
    fs::create_directories(memory_dir(7));
    testing::write_file(memory_dir(7) / "vocabulary.md", text);
  }
  // Declared before m_env because members are initialised in this order and m_env takes its value
  // from the directory's path.
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(AccountMemoryTest, SnapshotsOfTheSignedInAccount) {
  auto absent = read_account_memory();
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->account_id, 7);
  EXPECT_TRUE(absent->enabled);
  // A missing file has a revision of its own, unlike a malformed one, whose revision is empty.
  EXPECT_EQ(absent->revision, vocabulary_revision(std::nullopt));

  std::string text = "## Terms\n";
  // One hundred terms are enough for the Full warning.
  for (int i = 0; i < 100; ++i) text += "- t" + std::to_string(i) + "\n";
  write_vocabulary(text);
  EXPECT_EQ(read_account_memory()->warning, MemoryIssue::Full);
  // An unknown heading makes the whole file malformed, and no entries are salvaged from it.
  write_vocabulary("## Places\n");
  auto broken = read_account_memory();
  EXPECT_EQ(broken->warning, MemoryIssue::Malformed);
  EXPECT_TRUE(broken->entries.empty());
  EXPECT_TRUE(broken->revision.empty());

  storage::set_active_account_scope(std::nullopt);
  auto signed_out = read_account_memory();
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(signed_out->account_id, std::nullopt);
  EXPECT_FALSE(signed_out->enabled);
}

TEST_F(AccountMemoryTest, NestedScopesReadTheMemoryOnce) {
  write_vocabulary("## Names\n- Ada\n");
  // The closure is kept in a named variable because the coroutine reads the captured this through
  // it until it finishes.
  auto inner = [this]() -> core::Task<std::size_t> {
    write_vocabulary("## Names\n- Ada\n- Grace\n");  // not seen: the outer scope read the memory
    co_return co_await with_memory_scope([]() -> core::Task<std::size_t> {
      co_return current_memory_job_context()->entries.size();
    }());
  };
  auto outer = with_memory_scope(inner());
  // One entry, not two: the inner scope reuses what the outer one read before Grace was written.
  EXPECT_EQ(testing::run(std::move(outer)), 1u);
  // The context ends with the outer task and doesn't leak into later work.
  EXPECT_EQ(current_memory_job_context(), nullptr);
}

TEST(VocabularyHintsTest, OrderLimitsAndNormalForms) {
  // Provenance is created only when there are aliases to hold.
  const auto entry = [](std::string term, MemorySource source, std::vector<std::string> aliases = {}) {
    MemoryEntry out{std::move(term), MemoryEntryKind::Term, source, std::nullopt};
    if (!aliases.empty()) {
      out.provenance = MemoryProvenance{MemoryOrigin{}, std::nullopt, std::nullopt, std::nullopt, {}};
      for (auto& a : aliases) out.provenance->aliases.push_back({a, "q"});
    }
    return out;
  };
  // Six words and 50 characters are too long for a hint, 49 characters are not. "Learned" comes
  // first in the input but last in the hints, because manual and edited entries go ahead of it.
  const std::vector<MemoryEntry> entries{entry("Learned", MemorySource::Terminology), entry("Kafka", MemorySource::Manual, {"Kafca"}),
                                         entry("kafka", MemorySource::UserEdit), entry("one two three four five six", MemorySource::Manual),
                                         entry(std::string(50, 'x'), MemorySource::Manual), entry(std::string(49, 'y'), MemorySource::Manual)};
  // The two extras become one once their spaces are collapsed, while "Kafka" and "kafka" both stay
  // because duplicates are matched by case. An alias follows its term.
  EXPECT_EQ(collect_vocabulary_hints({"Extra  term", "Extra term"}, entries),
            (std::vector<std::string>{"Extra term", "Kafka", "Kafca", "kafka", std::string(49, 'y'), "Learned"}));
  std::vector<MemoryEntry> many;
  for (int i = 0; i < 150; ++i) many.push_back(entry("w" + std::to_string(i), MemorySource::Correction));
  EXPECT_EQ(collect_vocabulary_hints({}, many).size(), 100u);
}

TEST(MemoryRespellTest, EditProvenanceOfALegacyEntry) {
  MemoryEntry legacy{"Kafka", MemoryEntryKind::Term, MemorySource::Terminology, std::nullopt};
  // With no recorded origin, the entry gets a legacy one credited to Quorvil; the user's edit goes
  // into last_edited instead of posing as the origin.
  const auto provenance = record_memory_edit_provenance(legacy, hand_edit_origin(), "Kafka Streams");
  EXPECT_TRUE(std::holds_alternative<LegacyLocation>(provenance.added.location));
  EXPECT_EQ(provenance.added.actor, MemoryActor::Quorvil);
  ASSERT_TRUE(provenance.last_edited);

  MemoryProvenance quoted{MemoryOrigin{}, std::nullopt, std::string(500, 'a'), std::nullopt, {{"Jon", "met Jon today"}}};
  respell_memory_provenance(quoted, {{"Jon", "John"}});
  EXPECT_EQ(quoted.example_context->size(), 360u);
  EXPECT_EQ(quoted.aliases[0].quote, "met John today");

  // Identical pairs are no notes, and the cut counts characters, not bytes.
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "\u00e9";
  MemoryProvenance accented{MemoryOrigin{}, std::nullopt, accents, std::nullopt, {{"x", "Jon " + accents}}};
  // The pair changes nothing, yet both texts are still cut.
  respell_memory_provenance(accented, {{"Jon", "Jon"}});
  // Each accented letter takes two bytes, so 360 characters are 720 bytes.
  EXPECT_EQ(*accented.example_context, accents.substr(0, 720));
  // "Jon " uses 4 of the 360 characters, which leaves 356 letters or 712 bytes.
  EXPECT_EQ(accented.aliases[0].quote, "Jon " + accents.substr(0, 712));
}

}  // namespace
}  // namespace quorvil::memory
