// The user's single-entry changes on a memory folder, each judged by the bytes of
// `vocabulary.md` after it and by what `state.json` records of it.
#include "memory/memory_entry_changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "memory/vocabulary_file.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

class EntryChangesTest : public ::testing::Test {
 protected:
  // Not created in advance, so a test can start from a folder that doesn't exist.
  fs::path folder() const { return m_dir.path() / "memory" / "default"; }
  // Unset means there is no file, which the table has to tell apart from an empty one.
  std::optional<std::string> vocabulary() const {
    const fs::path path = folder() / kVocabularyFileName;
    return fs::exists(path) ? std::optional(testing::read_file(path)) : std::nullopt;
  }
  void write_vocabulary(const std::string& text) const {
    fs::create_directories(folder());
    testing::write_file(folder() / kVocabularyFileName, text);
  }
  // ASSERT can't be used in a function that returns a value, so a failed read is reported and an
  // empty state lets the test finish.
  State state() const {
    auto read = read_memory_state(folder());
    EXPECT_TRUE(read);
    return read ? *read : State{};
  }
  // Fixed values, so that a recorded origin can be compared for equality.
  MemoryOrigin origin() const { return MemoryOrigin{MemoryActor::User, MemoryLocation{}, 42, std::nullopt}; }

  testing::TempDir m_dir;
};

using Change = std::function<MemoryResult<void>(const fs::path&)>;

// An unset target removes the entry. The lambda copies its arguments because it runs long after
// this function has returned.
Change rename(std::string term, std::optional<std::string> to) {
  return [=](const fs::path& folder) { return replace_memory_entry(folder, term, to); };
}
Change add(std::string term, MemoryEntryKind kind = MemoryEntryKind::Term) {
  return [=](const fs::path& folder) {
    return insert_memory_entry(folder, term, kind, MemoryOrigin{MemoryActor::User, MemoryLocation{}, 1, std::nullopt});
  };
}
Change undo() {
  return [](const fs::path& folder) { return undo_last_memory_change(folder); };
}

TEST_F(EntryChangesTest, EachChangeGivesItsFileOrRefusal) {
  const std::string names = "## Names\n- Ada Lovelace\n\n## Terms\n- Kafka\n- Redis\n";
  const std::string long_term(120, 'x');
  const std::string twelve = "a b c d e f g h i j k l";
  // 16,379 bytes, just below the limit. The new bullet "- Kubernetes Engine" with its line break
  // adds 20 and brings the file to 16,399, past 16,384.
  const std::string big = "<!-- " + std::string(16'360, 'x') + " -->\n## Terms\n";
  struct Case {
    const char* name;
    std::optional<std::string> before;
    Change change;
    std::optional<MemoryIssue> refusal;
    std::optional<std::string> after;  // the vocabulary file afterwards; `before` when unset on refusal
  };
  // Runs of white space don't matter when an entry is looked up, but letter case does. Renaming to
  // the same text and adding a remembered spelling succeed without changing the file. A new name
  // goes to the end of its section, directly before the Terms heading, and the length limits are
  // tested on both sides: 120 characters and 12 words pass, one more of either is malformed.
  const Case cases[] = {
      {"white space differs", names, rename("Ada   Lovelace ", std::nullopt), {}, "## Names\n\n## Terms\n- Kafka\n- Redis\n"},
      {"letter case differs", names, rename("ada lovelace", std::nullopt), MemoryIssue::EditConflict, names},
      {"nothing remembered", std::nullopt, rename("Kafka", std::nullopt), MemoryIssue::EditConflict, std::nullopt},
      {"rename onto another entry", names, rename("Kafka", "Redis"), MemoryIssue::Malformed, names},
      {"rename to the same text", names, rename("Kafka", "Kafka"), {}, names},
      {"rename in place", names, rename("Kafka", "Apache  Kafka"), {},
       "## Names\n- Ada Lovelace\n\n## Terms\n- Apache Kafka\n- Redis\n"},
      {"rename to an invalid term", names, rename("Kafka", "Kafka | Redis"), MemoryIssue::Malformed, names},
      {"add to no file", std::nullopt, add("Kubernetes"), {}, std::string(kVocabularyTemplate) + "- Kubernetes\n"},
      {"add a name", names, add("Grace Hopper", MemoryEntryKind::Name), {},
       "## Names\n- Ada Lovelace\n\n- Grace Hopper\n## Terms\n- Kafka\n- Redis\n"},
      {"add a remembered spelling", names, add(" Kafka "), {}, names},
      {"120 characters", names, add(long_term), {}, names + "- " + long_term + "\n"},
      {"121 characters", names, add(long_term + "x"), MemoryIssue::Malformed, names},
      {"12 words", names, add(twelve), {}, names + "- " + twelve + "\n"},
      {"13 words", names, add(twelve + " m"), MemoryIssue::Malformed, names},
      {"an arrow", names, add("a -> b"), MemoryIssue::Malformed, names},
      {"over 16384 bytes", big, add("Kubernetes Engine"), MemoryIssue::Oversized, big},
      {"undo with nothing to undo", names, undo(), MemoryIssue::EditConflict, names},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state and the previous copy left by one case would otherwise decide the next, above all
    // the undo with nothing to undo.
    fs::remove_all(folder());
    if (c.before) write_vocabulary(*c.before);
    auto result = c.change(folder());
    if (c.refusal) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.refusal);
    } else {
      // The message is evaluated only when the check fails, so error() is not called on a success.
      EXPECT_TRUE(result) << memory_issue_code(result.error());
    }
    // For a refusal this shows that the file was left byte for byte as it was.
    EXPECT_EQ(vocabulary(), c.after);
    // The previous copy is written only along with a real change; a refusal or a change without
    // effect must not leave one.
    if (c.refusal || c.after == c.before) {
      EXPECT_FALSE(fs::exists(folder() / kPreviousVocabularyFileName));
    }
  }
}

TEST_F(EntryChangesTest, ARemovalSuppressesUntilTheSpellingIsAddedAgain) {
  write_vocabulary("## Terms\n- Kafka\n");
  ASSERT_TRUE(replace_memory_entry(folder(), "Kafka", std::nullopt));
  // Suppression keeps later learning from bringing back what the user removed.
  EXPECT_TRUE(state().suppressed.contains("Kafka"));
  // The undo step holds the whole text from before the change.
  EXPECT_EQ(state().undo->raw, "## Terms\n- Kafka\n");
  ASSERT_TRUE(insert_memory_entry(folder(), "Kafka", MemoryEntryKind::Term, origin()));
  // Adding the spelling by hand overrides the earlier removal.
  EXPECT_FALSE(state().suppressed.contains("Kafka"));
  // The copy goes back one change only: it holds the text after the removal, not the first one.
  EXPECT_EQ(testing::read_file(folder() / kPreviousVocabularyFileName), "## Terms\n");
}

TEST_F(EntryChangesTest, ARenameRespellsTheRecordAndALegacyEntryGetsItsOrigin) {
  write_vocabulary("## Terms\n- Kafka\n- Redis\n");
  // Loading first records the hand-written bullets in the state, which the edits below rely on
  // when they reach into Kafka's provenance.
  auto loaded = load_memory(folder());
  ASSERT_TRUE(loaded);
  State legacy = loaded->state;
  // Gives Redis the shape of a legacy entry: a learned source but no provenance.
  legacy.observed["Redis"].provenance.reset();
  legacy.observed["Redis"].source = MemorySource::Terminology;
  auto& kafka = legacy.observed["Kafka"].provenance;
  kafka->example_context = "we stream through Kafka daily";
  kafka->aliases = {{"Kafkar", "Kafka or Kafkar"}};
  // The replacements read the state from disk, so the changes have to be written back first.
  ASSERT_TRUE(write_memory_state(folder(), legacy));

  ASSERT_TRUE(apply_memory_entry_replacement(folder(), "Kafka", "Redpanda", origin()));
  ASSERT_TRUE(apply_memory_entry_replacement(folder(), "Redis", "Valkey", origin()));
  const State after = state();
  const auto& redpanda = after.observed.at("Redpanda");
  // The new spelling is the user's own, and the source remains manual.
  EXPECT_EQ(redpanda.source, MemorySource::Manual);
  EXPECT_EQ(redpanda.provenance->example_context, "we stream through Redpanda daily");
  // Whole words only: "Kafka" in the quote is respelled, while "Kafkar" stays, both in the quote
  // and as the alias.
  EXPECT_EQ(redpanda.provenance->aliases, (std::vector<MemoryAlias>{{"Kafkar", "Redpanda or Kafkar"}}));
  EXPECT_EQ(redpanda.provenance->last_edited, origin());
  const auto& valkey = *after.observed.at("Valkey").provenance;
  // The missing origin is filled in from the old source and credited to Quorvil; the user appears
  // only in last_edited.
  EXPECT_EQ(valkey.added, (MemoryOrigin{MemoryActor::Quorvil, LegacyLocation{MemorySource::Terminology}, std::nullopt,
                                        std::nullopt}));
  EXPECT_EQ(valkey.last_edited, origin());
  // A rename suppresses the old spelling just as a removal does.
  EXPECT_EQ(after.suppressed, (EntryKeys{"Kafka", "Redis"}));
  EXPECT_EQ(vocabulary(), "## Terms\n- Redpanda\n- Valkey\n");
}

TEST_F(EntryChangesTest, UndoRestoresOnceAndNeverOverAHandEdit) {
  ASSERT_TRUE(insert_memory_entry(folder(), "Kubernetes", MemoryEntryKind::Term, origin()));
  ASSERT_TRUE(undo_last_memory_change(folder()));
  // The first insertion created the file from the template, and the undo returns to that template
  // and doesn't delete the file.
  EXPECT_EQ(vocabulary(), std::string(kVocabularyTemplate));
  // The step is used up, so a second undo has nothing to restore.
  EXPECT_EQ(undo_last_memory_change(folder()).error(), MemoryIssue::EditConflict);

  ASSERT_TRUE(insert_memory_entry(folder(), "Kubernetes", MemoryEntryKind::Term, origin()));
  const std::string hand = *vocabulary() + "- Helm\n";
  write_vocabulary(hand);
  // The file no longer matches what the insertion wrote, and restoring the older text would lose
  // the added line, so the undo is refused.
  EXPECT_EQ(undo_last_memory_change(folder()).error(), MemoryIssue::EditConflict);
  EXPECT_EQ(vocabulary(), hand);
}

}  // namespace
}  // namespace quorvil::memory
